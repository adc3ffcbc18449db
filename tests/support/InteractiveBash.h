// SPDX-License-Identifier: Apache-2.0
// An interactive bash on a terminal of its own (tmux), typed into as a user
// types: what completion inserts on Tab, and what a command line then does,
// are those of readline itself.
#ifndef VXDMP_TESTS_INTERACTIVE_BASH_H
#define VXDMP_TESTS_INTERACTIVE_BASH_H

#include <unistd.h>

#include <string>

#include "ShellRun.h"
#include "ShellWord.h"
#include "TemporaryFolder.h"

class InteractiveBash {
  public:
    // A bash without start-up files, in `folder`, with PATH set to `path`;
    // `setup` runs first (sourcing the completion, say). `prefix` is a
    // command that starts the shell as its arguments (unshare, say).
    InteractiveBash(const std::string& folder, const std::string& path, const std::string& setup,
                    const std::string& prefix = "") {
        socket_ = socket_folder_.file("tmux");
        const std::string shell =
            prefix + (prefix.empty() ? "" : " ") + "env -i HOME=" + quoteShellWord(folder) +
            " TERM=xterm PATH=" + quoteShellWord(path) + " LC_ALL=C bash --norc --noprofile -i";
        started_ = tmux("new-session -d -x 220 -y 50 " + quoteShellWord(shell)).result == 0;
        run("PS1='$ '; cd " + quoteShellWord(folder) + "; " + setup);
    }
    InteractiveBash(const InteractiveBash&) = delete;
    InteractiveBash& operator=(const InteractiveBash&) = delete;
    ~InteractiveBash() { tmux("kill-server"); }
    bool started() const { return started_; }

    // Types `text` as it stands, then presses each of `keys` (tmux's key
    // names: Tab, Enter, C-u), and waits until the terminal shows `awaited`
    // (completion may run the probe, for as long as it takes). False when
    // it never does.
    bool type(const std::string& text, const std::string& keys, const std::string& awaited) {
        tmux("send-keys -l -- " + quoteShellWord(text));
        tmux("send-keys " + keys);
        return awaitScreen(awaited);
    }
    // Runs `line` and waits until it has ended: until it prints a marker,
    // typed so that the line itself does not show it.
    void run(const std::string& line) {
        ++commands_;
        const std::string number = std::to_string(commands_);
        tmux("send-keys -l -- " + quoteShellWord(line + "; echo ended-''" + number));
        tmux("send-keys Enter");
        awaitScreen("ended-" + number + "\n");
    }
    // The lines on the terminal.
    std::string screen() const { return tmux("capture-pane -p -J -S -200").output; }

  private:
    ShellRun tmux(const std::string& arguments) const {
        return runShell("tmux -S " + quoteShellWord(socket_) + " " + arguments);
    }
    // What a test waits for comes, or the test has failed: the bound is
    // only there so that a failure ends, and is far above any run's time.
    bool awaitScreen(const std::string& awaited) const {
        for (int i = 0; i < 1200; ++i) {
            if (screen().find(awaited) != std::string::npos) {
                return true;
            }
            usleep(50000);
        }
        return false;
    }

    TemporaryFolder socket_folder_;
    std::string socket_;
    bool started_ = false;
    int commands_ = 0;
};

#endif
