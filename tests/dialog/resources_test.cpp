// resources_test.cpp: what the built patchconfig.exe carries, read back from
// the file as data: the PE header and imports, the dialog template, the icon,
// the version block and the manifest, each with its language.  Wine creates
// the common control classes whatever the manifest says, so only the file
// itself can show a wrong manifest.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <regex>
#include <set>

#include "expected.h"
#include "harness.h"
#include "resource.h"

using namespace harness;

namespace {

// MAKELANGID puts the sublanguage above the ten bits of the primary language: UK is 2 << 10 | 9 =
// 0x0809, US is 1 << 10 | 9 = 0x0409. The dialog, icon and version block are looked up under the
// first, the manifest under the second.
const WORD englishUK = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_UK);
const WORD englishUS = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

// Gives each test two views of the same file: module, for the resource functions, and bytes, the
// raw contents for reading headers at file offsets.
class BuiltFile : public ::testing::Test {
protected:
    void SetUp() override {
        path = patchconfigPath();
        // Mapped as data, the program is not run and its imports are not loaded. The handle serves
        // the resource functions but is not a plain base address, so headers are not read through
        // it.
        module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module, nullptr) << "cannot map " << path;
        // readFile takes folder and name apart, so the path must contain a backslash to split at.
        size_t slash = path.find_last_of('\\');
        bytes = readFile(path.substr(0, slash), path.substr(slash + 1));
    }
    void TearDown() override {
        // A failed assertion in SetUp skips the test body but not TearDown, so module can still be
        // null here.
        if (module) FreeLibrary(module);
    }

    // A resource in exactly that language; empty when there is none.
    std::string resource(LPCSTR type, int id, WORD language) {
        HRSRC found = FindResourceExA(module, type, MAKEINTRESOURCEA(id), language);
        if (!found) return "";
        // The pointer leads into the mapping and dies with FreeLibrary, so the data is copied out.
        // The size is given because resources contain zero bytes.
        const char* data = static_cast<const char*>(LockResource(LoadResource(module, found)));
        return std::string(data, SizeofResource(module, found));
    }

    std::string path;
    HMODULE module = nullptr;
    std::string bytes;
};

// The list parameter carries the address of the caller's set. A type named by a string becomes ~0,
// a value no integer id has, so it still makes the set differ from the expected one.
BOOL CALLBACK collectType(HMODULE, LPSTR type, LONG_PTR list) {
    reinterpret_cast<std::set<ULONG_PTR>*>(list)->insert(IS_INTRESOURCE(type) ? ULONG_PTR(type)
                                                                              : ~ULONG_PTR(0));
    return TRUE;
}

BOOL CALLBACK collectName(HMODULE, LPCSTR, LPSTR name, LONG_PTR list) {
    reinterpret_cast<std::set<ULONG_PTR>*>(list)->insert(IS_INTRESOURCE(name) ? ULONG_PTR(name)
                                                                              : ~ULONG_PTR(0));
    return TRUE;
}

// For a type that the file lacks, the enumeration adds nothing and the empty set fails the
// caller's comparison, so the result of the call needs no check.
std::set<ULONG_PTR> names(HMODULE module, LPCSTR type) {
    std::set<ULONG_PTR> found;
    EnumResourceNamesA(module, type, collectName, reinterpret_cast<LONG_PTR>(&found));
    return found;
}

TEST_F(BuiltFile, Is32BitGuiProgramNeedingOnlySystemLibraries) {
    ASSERT_GT(bytes.size(), 0x200u);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes.data());
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(bytes.data() + dos->e_lfanew);
    ASSERT_EQ(nt->Signature, IMAGE_NT_SIGNATURE);
    EXPECT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
    EXPECT_EQ(nt->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
    EXPECT_EQ(nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);

    // The imported libraries, read through the mapped image's directory.
    HMODULE image = LoadLibraryExA(path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(image, nullptr);
    const char* base = reinterpret_cast<const char*>(image);
    // Import tables are addressed by RVA, which fits only an image laid out as the loader does it,
    // not the file's bytes. The load flag gives that layout without running the program or loading
    // its libraries.
    const auto* mapped = reinterpret_cast<const IMAGE_NT_HEADERS32*>(
        base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    DWORD rva = mapped->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    std::set<std::string> imports;
    // The table ends at a descriptor whose Name is 0. An rva of 0 means no import directory and is
    // tested first, so that the headers are not read as descriptors.
    for (auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + rva);
         rva && entry->Name; ++entry) {
        std::string name = base + entry->Name;
        // Import names may come in any case; the sets below are in lower case.
        std::transform(name.begin(), name.end(), name.begin(), ::tolower);
        imports.insert(name);
    }
    FreeLibrary(image);
    // Membership here only makes a library acceptable as a system one. advapi32 and shell32 pass
    // this check and are refused by the last loop, with a message of its own.
    const std::set<std::string> system = {"kernel32.dll", "user32.dll", "shell32.dll", "msvcrt.dll",
                                          "comctl32.dll", "gdi32.dll",  "advapi32.dll"};
    // Without this, an empty or misread import table would pass the loops below.
    EXPECT_TRUE(imports.count("kernel32.dll") && imports.count("user32.dll"));
    for (const std::string& name : imports)
        EXPECT_TRUE(system.count(name)) << "imports " << name << ", which is no system library";
    // Loaded from the system folder when needed, so that no start pays for
    // them: advapi32 for the registry, read only under Wine, and shell32 for
    // the help command and the link.
    for (const char* late : {"advapi32.dll", "shell32.dll"})
        EXPECT_EQ(imports.count(late), 0u) << "imports " << late;
}

TEST_F(BuiltFile, HasNoMenuStringTableOrAccelerators) {
    std::set<ULONG_PTR> types;
    EnumResourceTypesA(module, collectType, reinterpret_cast<LONG_PTR>(&types));
    const std::set<ULONG_PTR> want = {ULONG_PTR(RT_DIALOG), ULONG_PTR(RT_ICON),
                                      ULONG_PTR(RT_GROUP_ICON), ULONG_PTR(RT_VERSION),
                                      ULONG_PTR(RT_MANIFEST)};
    EXPECT_EQ(types, want);
    EXPECT_EQ(names(module, RT_DIALOG), std::set<ULONG_PTR>{IDD_CONFIG});
    EXPECT_EQ(names(module, RT_GROUP_ICON), std::set<ULONG_PTR>{IDI_APP});
    EXPECT_EQ(names(module, RT_ICON), (std::set<ULONG_PTR>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(names(module, RT_VERSION), std::set<ULONG_PTR>{1});
    EXPECT_EQ(names(module, RT_MANIFEST), std::set<ULONG_PTR>{1});
}

// Reads a DLGTEMPLATEEX, in the order of its fields.
struct TemplateReader {
    // The read position. Each read moves it on, so calls must follow the template's layout field
    // by field.
    const BYTE* at;
    WORD word() {
        WORD v;
        std::memcpy(&v, at, 2);
        at += 2;
        return v;
    }
    DWORD dword() {
        DWORD v;
        std::memcpy(&v, at, 4);
        at += 4;
        return v;
    }
    // Coordinates are signed 16-bit values: 0xFFFF is -1, not 65535.
    short number() { return short(word()); }
    // A string or, after 0xFFFF, an ordinal (returned as "#n").
    std::string stringOrOrdinal() {
        // The first word decides. The words FFFF 0080 give "#128"; a first word of 0 is an empty
        // string and is consumed alone, which is how an absent menu or class reads as "".
        WORD first = word();
        if (first == 0xFFFF) return "#" + std::to_string(word());
        std::string s;
        // Keeps the low byte of each UTF-16 unit, enough for the ASCII texts of the tables. The
        // loop also consumes the closing zero.
        for (WORD c = first; c; c = word()) s += char(c);
        return s;
    }
    // Counts from the start of the template, not from address 0, since the copied data may lie
    // anywhere. Offset 70 moves to 72; offset 72 stays.
    void alignDword(const BYTE* start) {
        while ((at - start) % 4) ++at;
    }
};

// The comparisons also do the reading: dropping one would leave its field unread and shift all
// that follow. They are EXPECTs, so one wrong value does not hide the rest.
TEST_F(BuiltFile, DialogTemplateIsAsDesigned) {
    std::string data = resource(RT_DIALOG, IDD_CONFIG, englishUK);
    ASSERT_FALSE(data.empty()) << "no dialog 1000 in English (United Kingdom)";
    const BYTE* start = reinterpret_cast<const BYTE*>(data.data());
    TemplateReader r{start};
    EXPECT_EQ(r.word(), 1);       // dlgVer
    EXPECT_EQ(r.word(), 0xFFFF);  // DLGTEMPLATEEX
    EXPECT_EQ(r.dword(), 0u);     // help id
    EXPECT_EQ(r.dword(), 0u);     // extended style
    EXPECT_EQ(r.dword(), expected::dialogStyle);
    WORD count = r.word();
    EXPECT_EQ(count, expected::controls.size());
    EXPECT_EQ(r.number(), expected::dialogX);
    EXPECT_EQ(r.number(), expected::dialogY);
    EXPECT_EQ(r.number(), expected::dialogWidth);
    EXPECT_EQ(r.number(), expected::dialogHeight);
    EXPECT_EQ(r.stringOrOrdinal(), "");  // menu
    EXPECT_EQ(r.stringOrOrdinal(), "");  // class
    EXPECT_EQ(r.stringOrOrdinal(), expected::title);
    EXPECT_EQ(r.word(), expected::fontPoints);
    EXPECT_EQ(r.word(), expected::fontWeight);
    // Two single-byte fields read as one word, so 0 requires both to be 0.
    EXPECT_EQ(r.word(), 0);  // italic, character set
    EXPECT_EQ(r.stringOrOrdinal(), "Comic Sans MS");

    // The predefined classes by their ordinals or their names.
    const struct {
        const char* name;
        const char* ordinal;
    } classes[] = {{"Button", "#128"},  {"Edit", "#129"},     {"Static", "#130"},
                   {"ListBox", "#131"}, {"ComboBox", "#133"}, {"SysLink", "SysLink"}};
    // Bounded by both counts, because a mismatch above does not end the test.
    for (size_t i = 0; i < count && i < expected::controls.size(); ++i) {
        const expected::Control& want = expected::controls[i];
        SCOPED_TRACE("control #" + std::to_string(i + 1));
        // Each control starts on a DWORD boundary, while the strings before it may end off one.
        r.alignDword(start);
        EXPECT_EQ(r.dword(), 0u);  // help id
        EXPECT_EQ(r.dword(), 0u);  // extended style
        // Compares the full style, without the mask of comparedStyleBits, so WS_BORDER counts
        // here.
        EXPECT_EQ(r.dword(), WS_CHILD | WS_VISIBLE | want.style);
        EXPECT_EQ(r.number(), want.box.x);
        EXPECT_EQ(r.number(), want.box.y);
        EXPECT_EQ(r.number(), want.box.width);
        EXPECT_EQ(r.number(), want.box.height);
        EXPECT_EQ(int(r.dword()), want.id);
        // A class may be stored as an ordinal or by name, and either is accepted. SysLink has no
        // ordinal, so its name stands in both columns.
        std::string klass = r.stringOrOrdinal();
        for (const auto& c : classes)
            if (std::strcmp(c.name, want.className) == 0)
                EXPECT_TRUE(klass == c.ordinal || _stricmp(klass.c_str(), c.name) == 0) << klass;
        // Read even where the table has nullptr, to bring the reader to the next field.
        std::string text = r.stringOrOrdinal();
        if (want.text) EXPECT_EQ(text, want.text);
        // rfind from position 0 is a prefix test: only the start of the markup is fixed.
        if (want.id == IDC_LINK) EXPECT_EQ(text.rfind("<a HREF=\"", 0), 0u) << text;
        EXPECT_EQ(r.word(), 0);  // no creation data
    }
    EXPECT_EQ(size_t(r.at - start), data.size()) << "bytes after the last control";
}

// The window icons' sizes at 96, 120, 144 and 192 DPI: small 16, 20, 24,
// 32 and big 32, 40, 48, 64.  Each is an image of its own, so that no size
// is scaled from another: 16 colours with its mask, and the 64 pixels, for
// 192 DPI alone, a PNG.
TEST_F(BuiltFile, IconHasAnImageForEveryWindowIconSize) {
    std::string group = resource(RT_GROUP_ICON, IDI_APP, englishUK);
    const int sizes[] = {16, 20, 24, 32, 40, 48, 64};
    const size_t count = sizeof sizes / sizeof sizes[0];
    ASSERT_EQ(group.size(), 6u + 14u * count) << "icon group 101 in English (United Kingdom)";
    const BYTE* g = reinterpret_cast<const BYTE*>(group.data());
    auto word = [g](size_t at) { return WORD(g[at] | g[at + 1] << 8); };
    EXPECT_EQ(word(2), 1);  // icons
    EXPECT_EQ(word(4), count);
    for (size_t i = 0; i < count; ++i) {
        const int size = sizes[i];
        SCOPED_TRACE("image of " + std::to_string(size) + " pixels");
        const size_t at = 6 + 14 * i;
        EXPECT_EQ(g[at], size);
        EXPECT_EQ(g[at + 1], size);
        WORD id = word(at + 12);
        std::string image = resource(RT_ICON, id, englishUK);
        if (size == 64) {
            ASSERT_GT(image.size(), 24u);
            EXPECT_EQ(image.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0) << "not a PNG";
            const BYTE* ihdr = reinterpret_cast<const BYTE*>(image.data()) + 16;
            EXPECT_EQ(ihdr[0] << 24 | ihdr[1] << 16 | ihdr[2] << 8 | ihdr[3], size);
            EXPECT_EQ(ihdr[4] << 24 | ihdr[5] << 16 | ihdr[6] << 8 | ihdr[7], size);
            continue;
        }
        EXPECT_EQ(g[at + 2], 16);    // colours
        EXPECT_EQ(word(at + 4), 1);  // planes
        EXPECT_EQ(word(at + 6), 4);  // bits per pixel
        // Header, 16 colours, the pixels and the mask, rows of whole 32-bit words.
        const size_t bytes =
            40 + 64 + (size * 4 + 31) / 32 * 4 * size + (size + 31) / 32 * 4 * size;
        EXPECT_EQ(word(at + 8) | word(at + 10) << 16, bytes);
        ASSERT_EQ(image.size(), bytes) << "icon image " << id;
        BITMAPINFOHEADER header;
        std::memcpy(&header, image.data(), sizeof header);
        EXPECT_EQ(header.biWidth, size);
        EXPECT_EQ(header.biHeight, 2 * size);  // image and mask
        EXPECT_EQ(header.biPlanes, 1);
        EXPECT_EQ(header.biBitCount, 4);
        if (size == 32) EXPECT_EQ(bytes, 744u);
    }

    // And the platform makes an icon of exactly that size for each.
    for (int size : sizes) {
        HMODULE running = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        HICON icon = static_cast<HICON>(
            LoadImageA(running, MAKEINTRESOURCEA(IDI_APP), IMAGE_ICON, size, size, 0));
        EXPECT_NE(icon, nullptr) << "size " << size;
        ICONINFO info = {};
        if (icon && GetIconInfo(icon, &info)) {
            BITMAP mask = {};
            GetObjectA(info.hbmMask, sizeof mask, &mask);
            EXPECT_EQ(mask.bmWidth, size);
            if (info.hbmColor) DeleteObject(info.hbmColor);
            DeleteObject(info.hbmMask);
        }
        if (icon) DestroyIcon(icon);
        FreeLibrary(running);
    }
}

TEST_F(BuiltFile, VersionBlockNamesTheProgram) {
    ASSERT_FALSE(resource(RT_VERSION, 1, englishUK).empty())
        << "no version block 1 in English (United Kingdom)";
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    // VerQueryValueA returns pointers into this block, so it must outlive fixed, translation and
    // description.
    std::string block(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, &block[0]));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, 0u);
    EXPECT_EQ(fixed->dwFileVersionLS, 4u);  // 0.0.0.4
    EXPECT_EQ(fixed->dwProductVersionMS, 0u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0u);
    EXPECT_EQ(fixed->dwFileFlagsMask, 0x17u);
    EXPECT_EQ(fixed->dwFileFlags, 0u);
    EXPECT_EQ(fixed->dwFileOS, DWORD(VOS__WINDOWS32));
    EXPECT_EQ(fixed->dwFileType, DWORD(VFT_APP));
    EXPECT_EQ(fixed->dwFileSubtype, 0u);
    EXPECT_EQ(fixed->dwFileDateMS, 0u);
    EXPECT_EQ(fixed->dwFileDateLS, 0u);

    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &length));
    // Four bytes are one pair of language and code page.
    ASSERT_EQ(length, 4u) << "one translation";
    EXPECT_EQ(translation[0], 0x0400);
    // 1200 is 0x04b0. With the language 0x0400 it forms "040004b0", the name of the string block
    // queried below; the two must change together.
    EXPECT_EQ(translation[1], 1200);

    char* description = nullptr;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\040004b0\\FileDescription",
                               reinterpret_cast<void**>(&description), &length));
    EXPECT_STREQ(description, expected::title);
}

// The manifest asks for the common controls version 6 and declares the
// program DPI-aware: per monitor (version 2) where Windows knows it, else
// system-wide, and system-wide for the systems that read only dpiAware.
TEST_F(BuiltFile, ManifestAsksForCommonControls6AndDpiAwarenessOnly) {
    std::string manifest = resource(RT_MANIFEST, 1, englishUS);
    ASSERT_FALSE(manifest.empty()) << "no manifest 1 in English (United States)";
    // Attribute order and quoting are free in XML: compare element by element.
    auto element = [&manifest](const std::string& name) {
        std::smatch m;
        std::regex re("<" + name + "\\b([^>]*)>");
        return std::regex_search(manifest, m, re) ? m[1].str() : std::string("<none>");
    };
    auto attribute = [](const std::string& attributes, const std::string& name) {
        std::smatch m;
        std::regex re("\\b" + name + "\\s*=\\s*[\"']([^\"']*)[\"']");
        return std::regex_search(attributes, m, re) ? m[1].str() : std::string("<none>");
    };
    std::string assembly = element("assembly");
    EXPECT_EQ(attribute(assembly, "xmlns"), "urn:schemas-microsoft-com:asm.v1");
    EXPECT_EQ(attribute(assembly, "manifestVersion"), "1.0");
    EXPECT_EQ(attribute(element("trustInfo"), "xmlns"), "urn:schemas-microsoft-com:asm.v3");
    std::string level = element("requestedExecutionLevel");
    EXPECT_EQ(attribute(level, "level"), "asInvoker");
    EXPECT_EQ(attribute(level, "uiAccess"), "false");
    std::string identity = element("assemblyIdentity");
    EXPECT_EQ(attribute(identity, "type"), "win32");
    EXPECT_EQ(attribute(identity, "name"), "Microsoft.Windows.Common-Controls");
    EXPECT_EQ(attribute(identity, "version"), "6.0.0.0");
    EXPECT_EQ(attribute(identity, "processorArchitecture"), "*");
    EXPECT_EQ(attribute(identity, "language"), "*");
    EXPECT_EQ(attribute(identity, "publicKeyToken"), "6595b64144ccf1df");
    EXPECT_EQ(attribute(element("application"), "xmlns"), "urn:schemas-microsoft-com:asm.v3");
    auto content = [&manifest](const std::string& name, const std::string& space) {
        std::smatch m;
        std::regex re("<" + name + "\\s+xmlns\\s*=\\s*[\"']" + space + "[\"']\\s*>([^<]*)</" +
                      name + ">");
        return std::regex_search(manifest, m, re) ? m[1].str() : std::string("<none>");
    };
    EXPECT_EQ(content("dpiAware", "http://schemas.microsoft.com/SMI/2005/WindowsSettings"), "true");
    EXPECT_EQ(content("dpiAwareness", "http://schemas.microsoft.com/SMI/2016/WindowsSettings"),
              "PerMonitorV2, System");

    // Exactly these elements, each once.
    std::map<std::string, int> seen;
    std::regex open("<([A-Za-z][\\w:.-]*)");
    for (std::sregex_iterator it(manifest.begin(), manifest.end(), open), end; it != end; ++it)
        ++seen[(*it)[1]];
    const std::map<std::string, int> want = {{"assembly", 1},
                                             {"trustInfo", 1},
                                             {"security", 1},
                                             {"requestedPrivileges", 1},
                                             {"requestedExecutionLevel", 1},
                                             {"dependency", 1},
                                             {"dependentAssembly", 1},
                                             {"assemblyIdentity", 1},
                                             {"application", 1},
                                             {"windowsSettings", 1},
                                             {"dpiAware", 1},
                                             {"dpiAwareness", 1}};
    EXPECT_EQ(seen, want);
}

}  // namespace
