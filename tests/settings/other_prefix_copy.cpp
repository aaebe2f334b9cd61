// other_prefix_copy.cpp: a copy of patchconfig.exe as a player runs it in
// a second Wine prefix, whose Wine server is not the test's: the test
// cannot reach its dialog, so this program, started in that prefix, does.
//
//   other_prefix_copy PATCHCONFIG FOLDER RESULT
//
// starts PATCHCONFIG in FOLDER, waits for its dialog, makes the file
// RESULT.applying, presses Apply, writes the status lines to RESULT (one a
// line, the file put in place whole once written) and exits the dialog.
#include <windows.h>

#include <string>

#include "dialog_window.h"
#include "resource.h"

namespace {

bool writeWhole(const std::wstring& path, const std::string& bytes) {
    std::wstring partial = path + L".partial";
    HANDLE file =
        CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    bool done = file != INVALID_HANDLE_VALUE &&
                WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return done && MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) return 2;
    std::wstring line = L"\"" + std::wstring(argv[1]) + L"\"";
    // Shown without taking the activation, so that the dialogs of the tests
    // on the same X display keep theirs.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNOACTIVATE;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(argv[1], &line[0], nullptr, nullptr, FALSE, 0, nullptr, argv[2], &startup,
                        &process))
        return 3;
    HWND dialog = nullptr;
    for (int waited = 0; dialog == nullptr && waited < 60000; waited += 50) {
        Sleep(50);
        dialog = findVisibleDialog(process.dwProcessId);
    }
    int status = 4;
    if (dialog != nullptr) {
        writeWhole(std::wstring(argv[3]) + L".applying", "");
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_APPLY, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_APPLY)));
        HWND list = GetDlgItem(dialog, IDC_STATUS);
        std::string lines;
        LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            wchar_t text[256] = {};
            if (SendMessageW(list, LB_GETTEXTLEN, i, 0) < 256)
                SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
            char bytes[1024] = {};
            WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, sizeof bytes, nullptr, nullptr);
            lines += std::string(bytes) + "\n";
        }
        status = writeWhole(argv[3], lines) ? 0 : 5;
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        WaitForSingleObject(process.hProcess, 10000);
    }
    TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return status;
}
