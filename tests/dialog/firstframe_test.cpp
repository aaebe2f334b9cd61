// firstframe_test.cpp: the dialog's first frame, its resolution list and
// its status lines are those of the start-up that imported shell32 and did
// all of its work in WM_INITDIALOG, on the dialog's own thread.  Both come
// from builds of the program's own objects with a capture at the first
// paint (firstframe.cpp): firstframe.exe starts as the program does,
// firstframe_initdialog.exe with all of it in WM_INITDIALOG.  They run one after the other in
// the same game folder, prefix and desktop, so that the two pictures can
// differ only by the start-up.  A picture
// committed to the tree would not do: it is of one Wine, one prefix's fonts
// and one folder, and of a dialog that had all the time it wanted to paint.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dialog_support.h"
#include "harness.h"

using namespace harness;

namespace {

struct Frame {
    std::string picture;  // the BMP, frame included
    std::string rows;     // the resolution list's rows, then the status lines
    std::string state;    // the platform's part: activation and focus
};

class FirstFrameTest : public GameFolderTest {
protected:
    void SetUp() override {
        GameFolderTest::SetUp();
        layGameFolder(folder);
    }
    // The pictures of a failed test stay, for a look at how they differ.
    void TearDown() override {
        for (const std::string& file : written) {
            if (HasFailure())
                std::printf("kept %s\n", file.c_str());
            else
                DeleteFileA(file.c_str());
        }
        GameFolderTest::TearDown();
    }

    // Runs the capturing build `name` in the game folder; its files go
    // beside the folder, named after `tag`, and the folder stays as it was.
    Frame capture(const std::string& name, const std::string& tag) {
        std::string out = folder + ".frame-" + tag;
        std::string exe = builtFile(name + ".exe");
        std::string commandLine = "\"" + exe + "\" \"" + out + "\"";
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        Frame frame;
        bool started = CreateProcessA(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0,
                                      nullptr, folder.c_str(), &startup, &process) != FALSE;
        EXPECT_TRUE(started) << "cannot start " << exe << " (error " << GetLastError() << ")";
        if (started) {
            bool ended = WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0;
            if (!ended) TerminateProcess(process.hProcess, 1);
            EXPECT_TRUE(ended) << exe << " did not close its dialog";
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
        size_t slash = out.find_last_of('\\');
        std::string beside = out.substr(0, slash), stem = out.substr(slash + 1);
        frame.picture = readFile(beside, stem + ".bmp");
        frame.rows = readFile(beside, stem + ".txt");
        frame.state = readFile(beside, stem + ".state");
        for (const char* kind : {".bmp", ".txt", ".state"}) written.push_back(out + kind);
        return frame;
    }

    std::vector<std::string> written;
};

// The rows carry every label, key and the selection: a fill that came after
// the first frame would show there, as the closed list shows one row only.
//
// Whether the dialog is already active at its first paint is the
// platform's affair (under Wine the activation may come a moment after the
// window is shown): two starts are compared only where it was the same for
// both, and of three pairs of starts one must be.
TEST_F(FirstFrameTest, SamePixelsAndRowsAsTheStartUpDoneInInitDialog) {
    Frame before, now;
    for (int pair = 0; pair < 3 && (pair == 0 || before.state != now.state); ++pair) {
        before = capture("firstframe_initdialog", "initdialog");
        now = capture("firstframe", "now");
    }
    ASSERT_EQ(now.state, before.state) << "the platform activated the two dialogs differently";
    ASSERT_GT(before.picture.size(), 10000u) << "no picture of the dialog";
    ASSERT_NE(before.rows.find("1024 x 768 - 4 : 3  *\t04000300\tselected\n"), std::string::npos)
        << before.rows;
    size_t listRows = 0;
    for (size_t at = 0; at < before.rows.size(); at = before.rows.find('\n', at) + 1)
        if (before.rows.compare(at, 7, "status\t") != 0) ++listRows;
    ASSERT_GE(listRows, 3u) << "the virtual desktop reports its modes:\n" << before.rows;
    EXPECT_EQ(now.rows, before.rows);
    EXPECT_TRUE(now.picture == before.picture) << "the first frame differs";

    // The pictures show what the dialog holds: another selected size is
    // another picture.
    writeFile(folder, "patch.cfg", "enable 1\r\nwidth 800\r\nheight 600\r\n");
    Frame other = capture("firstframe", "other");
    EXPECT_NE(other.rows, now.rows);
    EXPECT_FALSE(other.picture == now.picture) << "the picture does not show the selected size";
}

}  // namespace
