// When GTK comes into a host: never for a host that shows no dialog, even
// with a display; and a display that cannot be opened makes dialogs answer as
// cancelled and boxes fall back to standard error, in bounded time.
#include "desktop_fixture.h"
#include "scoped_env.h"

#include <win/renderer.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace {

using std::chrono::seconds;

// A display number with no server behind it: neither its socket nor its lock file exists.
std::string UnusedDisplay() {
    for (int number = 7100; number < 7200; ++number) {
        struct stat st {};
        const std::string n = std::to_string(number);
        if (::stat(("/tmp/.X11-unix/X" + n).c_str(), &st) != 0 && ::stat(("/tmp/.X" + n + "-lock").c_str(), &st) != 0)
            return ":" + n;
    }
    return ":7199";
}

class GtkLoadingDesktop : public DesktopTest {};

TEST_F(GtkLoadingDesktop, AHostDoingSessionWorkWithADisplayNeverMapsGtk) {
    StartHost({"session"});
    const HostOutput out = FinishHost();
    EXPECT_EQ(out.Value("connected"), "0");
    EXPECT_EQ(out.Value("reported"), "1");
    EXPECT_EQ(out.Value("box"), "6");  // the host's sink took the box
    EXPECT_EQ(out.Value("sink_calls"), "1");
    EXPECT_EQ(out.Value("refused"), "0");
    EXPECT_EQ(out.Value("gtk_before"), "0");
    EXPECT_EQ(out.Value("gtk_after"), "0");
}

// Runs the host where no display answers; what it printed and wrote to standard error.
struct Unreachable {
    HostOutput out{""};
    std::string errors;
    bool ended = false;
};

Unreachable RunWithoutAnsweringDisplay(const TempTree& folder, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {DOZ_DIALOG_HOST};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const std::string output = folder.Path("host.out");
    const std::string errors = folder.Path("host.err");
    desktop::Environment environment = HostEnvironment();
    environment.insert({{"DISPLAY", UnusedDisplay()}, {"HOME", folder.Root()}});
    desktop::Process host(argv, environment, output, errors);
    Unreachable result;
    if (!host.Started()) return result;
    const auto start = desktop::Clock::now();
    result.ended = host.Wait(seconds(30)) && host.ExitCode() == 0;
    EXPECT_LT(desktop::Clock::now() - start, seconds(35));
    std::stringstream text, errorText;
    text << std::ifstream(output).rdbuf();
    errorText << std::ifstream(errors).rdbuf();
    result.out = HostOutput(text.str());
    result.errors = errorText.str();
    return result;
}

TEST(GtkLoading, ADisplayThatCannotBeOpenedCancelsDialogsAndSendsBoxesToStandardError) {
    TempTree folder;
    ASSERT_FALSE(folder.Root().empty());
    const Unreachable dialog = RunWithoutAnsweringDisplay(folder, {"dirdialog", folder.Root(), "1", "0"});
    ASSERT_TRUE(dialog.ended);
    EXPECT_EQ(dialog.out.Value("result"), "0");
    EXPECT_EQ(dialog.out.Value("cancelled"), "1");

    const Unreachable box = RunWithoutAnsweringDisplay(folder, {"box", std::to_string(MB_YESNO)});
    ASSERT_TRUE(box.ended);
    EXPECT_EQ(box.out.Value("answer"), std::to_string(IDOK));
    EXPECT_NE(box.errors.find("[Question] Replace the file?"), std::string::npos) << box.errors;
}

// The module's entry point, asked directly.
class RendererModule : public ::testing::Test {
protected:
    void SetUp() override {
        m_module = dlopen(DOZ_GTK_RENDERER_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_module, nullptr) << dlerror();
        create = reinterpret_cast<win::ui::CreateRendererProc>(dlsym(m_module, win::ui::kRendererEntryPoint));
        ASSERT_NE(create, nullptr);
    }
    void TearDown() override {
        if (m_module) dlclose(m_module);  // stays mapped: GTK cannot be unloaded
    }

    win::ui::CreateRendererProc create = nullptr;

private:
    void* m_module = nullptr;
};

TEST_F(RendererModule, AnswersNullForAnotherInterfaceVersionOrWhenNoDisplayOpens) {
    EXPECT_EQ(create(win::ui::kRendererInterfaceVersion + 1), nullptr);
    EXPECT_EQ(create(0), nullptr);
    NoDisplay none;
    const auto start = desktop::Clock::now();
    EXPECT_EQ(create(win::ui::kRendererInterfaceVersion), nullptr);
    EXPECT_LT(desktop::Clock::now() - start, seconds(25));
}

}  // namespace
