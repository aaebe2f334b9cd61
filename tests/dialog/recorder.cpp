// recorder.cpp: stands in for the programs that the shell would start for a
// .txt file or a web address.  The dialog tests register it in the test
// prefix; it appends its command line, one line per start, to the file named
// by TARVOLE_RECORD (inherited from the test through patchconfig.exe), or to
// shell-record.txt in its working directory, and ends at once.
#include <windows.h>

#include <cstdio>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    wchar_t path[MAX_PATH] = L"shell-record.txt";
    GetEnvironmentVariableW(L"TARVOLE_RECORD", path, MAX_PATH);
    FILE* record = _wfopen(path, L"ab");
    if (record) {
        const wchar_t* line = GetCommandLineW();
        char bytes[4096];
        int n = WideCharToMultiByte(CP_UTF8, 0, line, -1, bytes, sizeof bytes, nullptr, nullptr);
        if (n > 0) std::fwrite(bytes, 1, size_t(n - 1), record);
        std::fwrite("\r\n", 1, 2, record);
        std::fclose(record);
    }
    return 0;
}
