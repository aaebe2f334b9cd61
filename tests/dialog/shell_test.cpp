// shell_test.cpp: the help command, given as a message and through the
// window menu, and the link reach the shell with the verb "open" and the
// right target.  The test's recorder is registered in the
// test prefix as the handler of .txt files and of web addresses, with "open"
// and a second verb made the default, so that a call without the verb shows.
#include <regex>

#include "dialog_support.h"
#include "harness.h"
#include "resource.h"

using namespace harness;

namespace {

void setValue(const std::string& key, const char* name, const std::string& value) {
    HKEY handle = nullptr;
    // HKEY_CLASSES_ROOT: Wine 8 does not merge HKCU\Software\Classes into it,
    // so a handler registered only there would go unseen.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                              &handle, nullptr),
              ERROR_SUCCESS)
        << key;
    RegSetValueExA(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   DWORD(value.size() + 1));
    RegCloseKey(handle);
}

// The handler `key` runs the recorder with its verb and the target.
void registerRecorder(const std::string& key) {
    std::string recorder = builtFile("recorder.exe");
    setValue(key + "\\shell", nullptr, "other");
    for (const char* verb : {"open", "other"})
        setValue(key + "\\shell\\" + verb + "\\command", nullptr,
                 "\"" + recorder + "\" " + verb + " \"%1\"");
}

std::string canonical(const std::string& path) {
    char full[MAX_PATH] = {}, longer[MAX_PATH] = {};
    GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
    if (!GetLongPathNameA(full, longer, MAX_PATH)) lstrcpyA(longer, full);
    CharLowerA(longer);
    return longer;
}

class ShellTest : public GameFolderTest {
protected:
    void SetUp() override {
        GameFolderTest::SetUp();
        layGameFolder(folder);
        setValue(".txt", nullptr, "TarvoleRecorder.txt");
        registerRecorder("TarvoleRecorder.txt");
        for (const char* scheme : {"http", "https"}) {
            setValue(scheme, nullptr, std::string("URL:") + scheme);
            setValue(scheme, "URL Protocol", "");
            registerRecorder(scheme);
        }
        // Beside the game folder, so that the folder itself stays untouched.
        record = folder + ".record";
        SetEnvironmentVariableA("TARVOLE_RECORD", record.c_str());
    }
    void TearDown() override {
        GameFolderTest::TearDown();
        DeleteFileA(record.c_str());
    }

    // The command lines the recorder received: waits for the first.
    std::vector<std::string> recorded() {
        std::string bytes;
        for (int i = 0; i < 300 && bytes.empty(); ++i) {
            size_t slash = record.find_last_of('\\');
            bytes = readFile(record.substr(0, slash), record.substr(slash + 1));
            if (bytes.empty()) Sleep(100);
        }
        Sleep(300);  // a second start, if there is one, has written by now
        size_t slash = record.find_last_of('\\');
        bytes = readFile(record.substr(0, slash), record.substr(slash + 1));
        std::vector<std::string> lines;
        std::regex lineEnd("\r\n");
        for (std::sregex_token_iterator it(bytes.begin(), bytes.end(), lineEnd, -1), end; it != end;
             ++it)
            if (!it->str().empty()) lines.push_back(*it);
        return lines;
    }

    // Whether the recorder has been started at all, without waiting.
    bool anythingRecorded() const {
        size_t slash = record.find_last_of('\\');
        return fileExists(record.substr(0, slash), record.substr(slash + 1));
    }

    // Splits a recorder command line: its verb and its target.
    static void parse(const std::string& line, std::string& verb, std::string& target) {
        std::smatch parts;
        if (std::regex_match(line, parts,
                             std::regex("\"?[^\"]*recorder\\.exe\"? (\\w+) \"?([^\"]*)\"?"))) {
            verb = parts[1];
            target = parts[2];
        }
    }

    std::string record;
};

TEST_F(ShellTest, HelpCommandOpensTheReadMeOfTheGameFolder) {
    ASSERT_NO_FATAL_FAILURE(start(program, folder));
    auto lines = statusLines(program);
    PostMessageW(program.dialog, WM_SYSCOMMAND, SC_CONTEXTHELP, 0);
    std::vector<std::string> calls = recorded();
    ASSERT_EQ(calls.size(), 1u) << "the shell started the handler " << calls.size() << " times";
    std::string verb, target;
    parse(calls[0], verb, target);
    EXPECT_EQ(verb, "open") << calls[0];
    EXPECT_EQ(canonical(target), canonical(folder + "\\patch.txt")) << calls[0];
    EXPECT_TRUE(IsWindow(program.dialog));
    EXPECT_EQ(statusLines(program), lines);
}

// The program started from a folder of its own that holds another
// patch.txt, with the game folder as its working directory: the shell
// resolves a relative name against the program's folder first, so only a
// full path reaches the game folder's read-me.
TEST_F(ShellTest, HelpCommandOpensTheWorkingFoldersReadMeWhereverTheProgramLies) {
    std::string programFolder = folder + ".program";
    ASSERT_TRUE(CreateDirectoryA(programFolder.c_str(), nullptr) ||
                GetLastError() == ERROR_ALREADY_EXISTS);
    std::string exe = programFolder + "\\patchconfig.exe";
    ASSERT_TRUE(CopyFileA(patchconfigPath().c_str(), exe.c_str(), FALSE)) << patchconfigPath();
    writeFile(programFolder, "patch.txt", "Another read-me, beside the program.\r\n");
    ASSERT_NO_FATAL_FAILURE(startProgram(program, exe, folder));
    PostMessageW(program.dialog, WM_SYSCOMMAND, SC_CONTEXTHELP, 0);
    std::vector<std::string> calls = recorded();
    exitDialog(program);
    EXPECT_EQ(waitForExit(program), 0);
    DeleteFileA(exe.c_str());
    DeleteFileA((programFolder + "\\patch.txt").c_str());
    RemoveDirectoryA(programFolder.c_str());
    ASSERT_EQ(calls.size(), 1u) << "the shell started the handler " << calls.size() << " times";
    std::string verb, target;
    parse(calls[0], verb, target);
    EXPECT_EQ(verb, "open") << calls[0];
    EXPECT_EQ(canonical(target), canonical(folder + "\\patch.txt")) << calls[0];
}

// As a player gives it: Alt+Space opens the window menu, the entry's access
// key chooses it in the menu's own loop.  Dialogs of tests running side by
// side take the activation from each other, and a menu opens only in the
// active window and closes when it loses the activation: so the dialog is
// made active first, the key waits until the menu is open, and all of it
// is tried again until the shell was called.
TEST_F(ShellTest, WindowMenuEntryOpensTheReadMe) {
    ASSERT_NO_FATAL_FAILURE(start(program, folder));
    auto lines = statusLines(program);
    for (int attempt = 0; attempt < 5 && !anythingRecorded(); ++attempt) {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        for (int wait = 0; wait < 50 && info.hwndActive != program.dialog; ++wait) {
            SetForegroundWindow(program.dialog);
            settle(program);
            if (!GetGUIThreadInfo(program.process.dwThreadId, &info)) Sleep(100);
        }
        PostMessageW(program.dialog, WM_SYSCOMMAND, SC_KEYMENU, ' ');  // what Alt+Space gives
        for (int wait = 0; wait < 20 && !(info.flags & GUI_INMENUMODE); ++wait) {
            Sleep(100);
            GetGUIThreadInfo(program.process.dwThreadId, &info);
        }
        postKey(program, expected::helpMenuKey, false);
        for (int wait = 0; wait < 50 && !anythingRecorded(); ++wait) Sleep(100);
    }
    std::vector<std::string> calls = recorded();
    ASSERT_FALSE(calls.empty()) << "the shell was not called";
    for (const std::string& call : calls) {
        std::string verb, target;
        parse(call, verb, target);
        EXPECT_EQ(verb, "open") << call;
        EXPECT_EQ(canonical(target), canonical(folder + "\\patch.txt")) << call;
    }
    EXPECT_TRUE(IsWindowVisible(program.dialog));
    EXPECT_EQ(statusLines(program), lines);
}

TEST_F(ShellTest, HelpCommandWithoutReadMeChangesNothing) {
    DeleteFileA((folder + "\\patch.txt").c_str());
    auto before = snapshot(folder);
    ASSERT_NO_FATAL_FAILURE(start(program, folder));
    auto lines = statusLines(program);
    PostMessageW(program.dialog, WM_SYSCOMMAND, SC_CONTEXTHELP, 0);
    settle(program);
    EXPECT_TRUE(IsWindowVisible(program.dialog));
    EXPECT_EQ(statusLines(program), lines);
    exitDialog(program);
    EXPECT_EQ(waitForExit(program), 0);
    EXPECT_EQ(snapshot(folder), before);
}

TEST_F(ShellTest, LinkClickOpensItsAddress) {
    ASSERT_NO_FATAL_FAILURE(start(program, folder));
    std::smatch href;
    std::string markup = text(program, IDC_LINK);
    ASSERT_TRUE(std::regex_search(markup, href, std::regex("HREF=\"([^\"]+)\""))) << markup;
    std::string address = href[1];

    // A click on the start of the link's text, as the mouse gives it.
    HWND link = control(program, IDC_LINK);
    RECT box{};
    GetClientRect(link, &box);
    LPARAM at = MAKELPARAM(4, box.bottom / 2);
    PostMessageW(link, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(link, WM_LBUTTONUP, 0, at);

    std::vector<std::string> calls = recorded();
    ASSERT_EQ(calls.size(), 1u) << "the shell started the handler " << calls.size() << " times";
    std::string verb, target;
    parse(calls[0], verb, target);
    EXPECT_EQ(verb, "open") << calls[0];
    // The shell may add a slash after a bare host name.
    EXPECT_TRUE(target == address || target == address + "/") << calls[0];
    EXPECT_TRUE(IsWindowVisible(program.dialog)) << "the dialog stays open";
}

}  // namespace
