// dialog_test.cpp: the running dialog, read and driven from the test process:
// window, controls, link markup, tab order, the commands that close it and
// the one that must not, the status list and the tooltips.
#include <windows.h>
// The common controls need the types of windows.h first.
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <regex>

#include "dialog_support.h"
#include "expected.h"
#include "harness.h"
#include "resource.h"

using namespace harness;

namespace {

// Starts the built program on a freshly laid game folder and checks its dialog from outside,
// through window handles and messages, against the tables in `expected`. The fixture lays the
// folder before a test body runs, and each body then starts the program itself, so a snapshot
// taken ahead of that also covers what start-up writes. Posted input is handled later by the
// dialog's own thread, so the tests settle or wait for the exit before they compare. The closing
// tests share one body, run once for each CloseCase.
class DialogTest : public GameFolderTest {
protected:
    void SetUp() override {
        GameFolderTest::SetUp();
        // A missing fixture is a fatal failure inside layGameFolder, which returns only from that
        // function; GoogleTest then skips the test body because SetUp failed.
        layGameFolder(folder);
    }
};

TEST_F(DialogTest, WindowHasTitleStylePlaceAndSize) {
    ASSERT_NO_FATAL_FAILURE(start(program, folder));
    EXPECT_EQ(windowText(program.dialog), expected::title);
    DWORD style = DWORD(GetWindowLongW(program.dialog, GWL_STYLE));
    DWORD windowBits = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX |
                       WS_THICKFRAME | WS_CHILD;
    EXPECT_EQ(style & windowBits, expected::dialogStyle & windowBits) << std::hex << style;
    EXPECT_EQ(GetWindow(program.dialog, GW_OWNER), nullptr);

    RECT client{};
    GetClientRect(program.dialog, &client);
    RECT size = dialogUnitsToPixels({0, 0, expected::dialogWidth, expected::dialogHeight});
    EXPECT_EQ(client.right, size.right - size.left);
    EXPECT_EQ(client.bottom, size.bottom - size.top);

    // Not centred: the client area starts at 200, 100 dialog units, unless
    // the window would then reach past the work area (at 144 DPI in the
    // test prefix's 1024 x 768), where it lies inside it instead, or, taller
    // than it, starts at its top, so that the title bar is in reach.
    POINT origin{0, 0};
    ClientToScreen(program.dialog, &origin);
    RECT window{};
    GetWindowRect(program.dialog, &window);
    RECT place = dialogUnitsToPixels({expected::dialogX, expected::dialogY, 0, 0});
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    LONG width = window.right - window.left, height = window.bottom - window.top;
    LONG left = place.left - (origin.x - window.left), top = place.top - (origin.y - window.top);
    std::printf("%d DPI: window %ld x %ld at %ld, %ld; work area %ld x %ld\n", screenDpi(), width,
                height, window.left, window.top, work.right - work.left, work.bottom - work.top);
    if (left + width <= work.right && top + height <= work.bottom) {
        EXPECT_EQ(origin.x, place.left);
        EXPECT_EQ(origin.y, place.top);
    } else {
        EXPECT_GE(window.left, work.left);
        EXPECT_LE(window.right, std::max(work.right, work.left + width));
        EXPECT_GE(window.top, work.top);
        if (height <= work.bottom - work.top)
            EXPECT_LE(window.bottom, work.bottom);
        else
            EXPECT_EQ(window.top, work.top);
    }
}

TEST_F(DialogTest, ControlsInZOrderWithClassIdTextStyleAndPlace) {
    ASSERT_NO_FATAL_FAILURE(start(program, folder));
    std::vector<HWND> children = childWindows(program);
    ASSERT_EQ(children.size(), expected::controls.size());
    for (size_t i = 0; i < children.size(); ++i) {
        const expected::Control& want = expected::controls[i];
        HWND child = children[i];
        SCOPED_TRACE("control #" + std::to_string(i + 1) + " (id " + std::to_string(want.id) + ")");
        std::string name = className(child);
        EXPECT_EQ(_stricmp(name.c_str(), want.className), 0) << name;
        EXPECT_EQ(GetDlgCtrlID(child), want.id);
        if (want.text) EXPECT_EQ(windowText(child), want.text);
        DWORD bits = expected::comparedStyleBits(name);
        DWORD style = DWORD(GetWindowLongW(child, GWL_STYLE));
        EXPECT_EQ(style & bits, (WS_CHILD | WS_VISIBLE | want.style) & bits)
            << std::hex << "style 0x" << style;
        EXPECT_EQ(GetWindowLongW(child, GWL_EXSTYLE) & ~(WS_EX_NOPARENTNOTIFY | WS_EX_CLIENTEDGE),
                  0);

        RECT got{};
        GetWindowRect(child, &got);
        MapWindowPoints(nullptr, program.dialog, reinterpret_cast<POINT*>(&got), 2);
        RECT want_px = dialogUnitsToPixels(want.box);
        // A label whose text does not fit the template's place in the
        // font at the prefix's DPI has grown from it (the in-process test
        // InProcessDialog.EveryTextFitsItsControl checks by how much).
        bool label =
            want.style == (SS_LEFT | WS_GROUP) || (std::string(want.className) == "Button" &&
                                                   (want.style & BS_TYPEMASK) == BS_AUTOCHECKBOX);
        EXPECT_EQ(got.top, want_px.top);
        if (label) {
            EXPECT_LE(got.left, want_px.left);
            EXPECT_GE(got.right, want_px.right);
            EXPECT_GE(got.bottom, want_px.bottom);
        } else {
            EXPECT_EQ(got.left, want_px.left);
            EXPECT_EQ(got.right, want_px.right);
            // A drop-down list is as high as its selection field; its box
            // height is that of the open list.
            if (want.id != IDC_RESOLUTION) EXPECT_EQ(got.bottom, want_px.bottom);
        }
    }
}

TEST_F(DialogTest, LinkIsOneAnchorToTheSiteNamedInItsText) {
    ASSERT_NO_FATAL_FAILURE(start(program, folder));
    std::string markup = text(program, IDC_LINK);
    std::smatch parts;
    // Group 1 is the scheme, 2 the host, 3 an optional path and 4 the name shown to the user. The
    // match is fatal because the groups are read afterwards.
    ASSERT_TRUE(std::regex_match(
        markup, parts,
        std::regex(
            "<a HREF=\"(https?)://([^/\"]+)(/[^\" ]*)?\">Visit ([^ ]+) for Tarvole info!</a>")))
        << markup;
    EXPECT_EQ(parts[4].str(), parts[2].str()) << "the text names the address's host";
}

TEST_F(DialogTest, TabGoesFromResolutionThroughEveryTabStopInTemplateOrder) {
    ASSERT_NO_FATAL_FAILURE(start(program, folder));
    // Dialogs of tests running side by side take the activation from each
    // other, and an inactive dialog has no focus: make this one active and
    // read its focus while it stays so.
    int focus = 0;
    // Up to 50 tries, 100 ms apart. Any control with the focus ends the loop, so a wrong one is
    // reported below and not retried.
    for (int attempt = 0; attempt < 50 && focus == 0; ++attempt) {
        SetForegroundWindow(program.dialog);
        settle(program);
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        if (GetGUIThreadInfo(program.process.dwThreadId, &info) &&
            info.hwndActive == program.dialog)
            focus = focusedControl(program);
        if (focus == 0) Sleep(100);
    }
    EXPECT_EQ(focus, IDC_RESOLUTION) << "the first tab stop has the focus";

    // The tab order as the dialog manager walks it, which does not depend on
    // where the focus is.
    std::vector<int> seen{IDC_RESOLUTION};
    HWND at = control(program, IDC_RESOLUTION);
    // One step per entry: with n entries, seen holds n + 1 ids, the start included, and want gets
    // its n + 1 from the id appended below.
    for (size_t i = 0; i < expected::tabOrder.size(); ++i) {
        at = GetNextDlgTabItem(program.dialog, at, FALSE);
        seen.push_back(at ? GetDlgCtrlID(at) : 0);
    }
    std::vector<int> want = expected::tabOrder;
    want.push_back(IDC_RESOLUTION);  // and round again
    EXPECT_EQ(seen, want);
}

TEST_F(DialogTest, EnterAndIdokNeitherApplyNorClose) {
    auto before = snapshot(folder);
    ASSERT_NO_FATAL_FAILURE(start(program, folder));
    auto lines = statusLines(program);
    pressKey(program, VK_RETURN);  // on IDC_RESOLUTION, which has the focus
    PostMessageW(program.dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    settle(program);
    // A timeout is the wanted result: the process is still running half a second after the
    // commands were handled.
    EXPECT_EQ(WaitForSingleObject(program.process.hProcess, 500), WAIT_TIMEOUT)
        << "the dialog closed";
    EXPECT_TRUE(IsWindowVisible(program.dialog));
    EXPECT_EQ(statusLines(program), lines);
    EXPECT_EQ(snapshot(folder), before);
}

// The ways to close the dialog, each after the controls were changed: none
// of them applies anything.
struct CloseCase {
    // Becomes the end of the test's name, so it must be unique and made of characters GoogleTest
    // accepts there.
    const char* name;
    void (*close)(const Program&);
};

// GoogleTest finds this by its name and prints the case with it, instead of the raw bytes of the
// struct.
void PrintTo(const CloseCase& c, std::ostream* out) { *out << c.name; }

void postExit(const Program& program) { exitDialog(program); }
// postKey and not pressKey, which would go on to send messages to a dialog that is closing.
void pressEscape(const Program& program) { postKey(program, VK_ESCAPE, false); }
// With Alt the key goes out as WM_SYSKEYDOWN, which default window handling turns into a close
// command for F4.
void pressAltF4(const Program& program) { postKey(program, VK_F4, true); }
void closeBox(const Program& program) { PostMessageW(program.dialog, WM_SYSCOMMAND, SC_CLOSE, 0); }

class CloseTest : public DialogTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseTest, EndsWithExitCodeZeroAndLeavesTheFolderAsItWas) {
    auto before = snapshot(folder);
    ASSERT_NO_FATAL_FAILURE(start(program, folder));
    click(program, IDC_AUTOFOV);
    click(program, IDC_ACTIVATE);
    // The laid patch.cfg has maxfps 125, so settings applied on the way out would show in the
    // snapshot.
    setText(program, IDC_MAXFPS, "333");
    selectEntry(program, IDC_RESOLUTION, 0);
    GetParam().close(program);
    EXPECT_EQ(waitForExit(program), 0);
    EXPECT_EQ(snapshot(folder), before);
}

INSTANTIATE_TEST_SUITE_P(
    Dialog, CloseTest,
    ::testing::Values(CloseCase{"ExitButton", postExit}, CloseCase{"Escape", pressEscape},
                      CloseCase{"AltF4", pressAltF4}, CloseCase{"CloseBox", closeBox}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

// The newest of the status list's `count` lines is in view, at the bottom
// once there are more than the list shows.
void expectNewestInView(HWND list, int count) {
    int last = count - 1;
    int top = int(SendMessageW(list, LB_GETTOPINDEX, 0, 0));
    int itemHeight = int(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
    RECT client{};
    GetClientRect(list, &client);
    int fit = std::max(1, int(client.bottom) / std::max(1, itemHeight));
    EXPECT_LE(top, last);
    EXPECT_GT(top + fit, last) << "the newest line is out of view";
    if (last >= fit) EXPECT_EQ(top + fit - 1, last) << "the newest line is not at the bottom";
}

// The start-up's lines, held until the list exists, are added at once: the
// list shows the newest of them as it shows each later one.
TEST_F(DialogTest, StatusListShowsTheNewestOfMoreStartUpLinesThanItShows) {
    ASSERT_TRUE(DeleteFileA((folder + "\\wsock32.dll").c_str()));
    copyFile(builtFile("winmm-patch\\winmm.dll"), folder, "winmm.dll");
    ASSERT_NO_FATAL_FAILURE(start(program, folder));
    std::vector<std::string> lines = statusLines(program);
    ASSERT_EQ(lines.size(), 4u) << "the folder gives four lines";
    expectNewestInView(control(program, IDC_STATUS), 4);
}

TEST_F(DialogTest, StatusListKeepsEveryLineAndShowsTheNewest) {
    ASSERT_NO_FATAL_FAILURE(start(program, folder));
    HWND list = control(program, IDC_STATUS);
    std::vector<std::string> lines = statusLines(program);
    ASSERT_FALSE(lines.empty());
    // Each Apply reports; a dozen of them give far more lines than fit.
    for (int i = 0; i < 12; ++i) {
        apply(program);
        std::vector<std::string> now = statusLines(program);
        ASSERT_GT(now.size(), lines.size()) << "Apply " << i + 1 << " reported nothing";
        EXPECT_TRUE(std::equal(lines.begin(), lines.end(), now.begin()))
            << "an earlier line changed";
        lines = now;
        expectNewestInView(list, int(lines.size()));
    }
    EXPECT_EQ(SendMessageW(list, LB_GETSEL, 0, 0), 0) << "lines cannot be selected";
}

TEST_F(DialogTest, SixteenTooltipsInOrderWithTheirTexts) {
    ASSERT_NO_FATAL_FAILURE(start(program, folder));
    HWND tooltip = tooltipWindow(program);
    ASSERT_NE(tooltip, nullptr) << "no tooltip control owned by the dialog";
    DWORD style = DWORD(GetWindowLongW(tooltip, GWL_STYLE));
    EXPECT_EQ(style & (TTS_ALWAYSTIP | TTS_NOPREFIX), DWORD(TTS_ALWAYSTIP | TTS_NOPREFIX));
    EXPECT_EQ(style & (TTS_BALLOON | TTS_NOANIMATE | TTS_NOFADE | TTS_CLOSE), 0u);
    EXPECT_EQ(SendMessageW(tooltip, TTM_GETMAXTIPWIDTH, 0, 0), MulDiv(250, screenDpi(), 96));
    EXPECT_EQ(SendMessageW(tooltip, TTM_GETDELAYTIME, TTDT_AUTOPOP, 0), 10000);

    std::vector<Tool> got = tools(program);
    ASSERT_EQ(got.size(), expected::tips.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("tool #" + std::to_string(i + 1));
        EXPECT_EQ(reinterpret_cast<HWND>(got[i].id), control(program, expected::tips[i].id));
        EXPECT_EQ(got[i].window, program.dialog);
        EXPECT_EQ(got[i].flags & (TTF_IDISHWND | TTF_SUBCLASS), UINT(TTF_IDISHWND | TTF_SUBCLASS));
        EXPECT_EQ(got[i].text, expected::tips[i].text);
    }
}

}  // namespace
