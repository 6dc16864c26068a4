#include "letters/HTMLLetterView.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QTemporaryDir>

#include <csignal>
#include <dlfcn.h>
#include <optional>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// An X server of this test program's own. Test programs run side by side, and on a shared display
// one program's window takes the keyboard focus from another's: a key sent to a window that is no
// longer active then goes nowhere. Without Xvfb the display the program was given is kept.
class OwnDisplay {
public:
    OwnDisplay()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            // Xvfb writes the display number it chose to descriptor 3.
            if (fds[1] == 3)
                ::fcntl(3, F_SETFD, 0);
            else
                ::dup2(fds[1], 3);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        char c = 0;
        while (pid_ > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (number.empty()) {
            stop();
            return;
        }
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
        // A test that runs this program again as its child chooses the child's display itself.
        ::setenv(ownedMark, "1", 1);
    }
    ~OwnDisplay() { stop(); }
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;

private:
    void stop()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    pid_t pid_ = -1;

public:
    static constexpr char ownedMark[] = "VELTRONA_TEST_OWN_DISPLAY";
};

bool onlyListsTests(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0)
            return true;
    return false;
}

// Mesa's GL dispatch library, loaded by the display's GL probing, duplicates its function names
// into a table of its own. When the GL libraries are closed before the leak checker runs at exit,
// the table goes with them and every name reads as leaked from an unknown module: kept mapped, it
// stays readable, and the checker still sees real leaks.
void keepGlDispatchMapped()
{
#if defined(__SANITIZE_ADDRESS__)
    ::dlopen("libglapi.so.0", RTLD_NOW | RTLD_NODELETE);
#endif
}

}  // namespace

int main(int argc, char** argv)
{
    keepGlDispatchMapped();
    std::optional<OwnDisplay> display;
    if (!onlyListsTests(argc, argv) && std::getenv("DISPLAY") && !std::getenv(OwnDisplay::ownedMark))
        display.emplace();
    QTemporaryDir home;
    veltrona::test::useThrowAwayFolders(home.path());
    // The web engine reads its URL schemes when it starts: before the application object.
    veltrona::registerLetterSchemes();
    QApplication app(argc, argv);
    return veltrona::test::runAllTests(argc, argv);
}
