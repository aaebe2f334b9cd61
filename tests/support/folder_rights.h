// folder_rights.h: takes away and gives back a folder's right to take new
// files, for the tests of a save in a folder that refuses them.  On POSIX
// these are the write bits of its mode.  Under Windows the read-only
// attribute, all that MinGW's std::filesystem::permissions sets, keeps
// nothing out of a folder, so the folder gets a protected DACL of one entry
// for Everyone instead; Wine turns it into the Unix mode (555, and 777 when
// given back), and the folder is then one that Linux refuses to write.
#pragma once

#include <filesystem>
#include <string>

#ifdef _WIN32
#include <windows.h>
// after windows.h, which it builds on
#include <aclapi.h>
#endif

namespace folder_rights {

#ifdef _WIN32
// A protected DACL of one entry that gives Everyone `access`, on a folder
// or a file (GENERIC_READ | GENERIC_WRITE: mode 666 under Wine); false when
// refused.
inline bool grantEveryone(const std::filesystem::path& target, DWORD access) {
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone))
        return false;
    EXPLICIT_ACCESSW entry{};
    entry.grfAccessPermissions = access;
    entry.grfAccessMode = SET_ACCESS;
    entry.grfInheritance = NO_INHERITANCE;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    entry.Trustee.ptstrName = static_cast<LPWSTR>(everyone);
    PACL acl = nullptr;
    bool set = SetEntriesInAclW(1, &entry, nullptr, &acl) == ERROR_SUCCESS;
    SECURITY_DESCRIPTOR descriptor;
    std::wstring path = std::filesystem::absolute(target).wstring();
    set = set && InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
          SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) &&
          SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED) &&
          SetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, &descriptor);
    if (acl != nullptr) LocalFree(acl);
    FreeSid(everyone);
    return set;
}
#endif

// The folder lists and reads but takes no new files; an administrator (root)
// may create them anyway.
inline void takeNoNewFiles(const std::filesystem::path& folder) {
#ifdef _WIN32
    grantEveryone(folder, GENERIC_READ | GENERIC_EXECUTE);
#else
    namespace fs = std::filesystem;
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
#endif
}

inline void giveBackNewFiles(const std::filesystem::path& folder) {
#ifdef _WIN32
    grantEveryone(folder, GENERIC_ALL);
#else
    namespace fs = std::filesystem;
    std::error_code ignored;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
#endif
}

}  // namespace folder_rights
