#include "RunnerInterposer.h"

#include <dlfcn.h>
#include <link.h>

#include <chrono>
#include <cstring>

#include "PemraProcess.h"
#include "Watchdog.h"

namespace probe {
namespace {

using SystemFunction = int32_t (*)(const char*, std::string*, std::string*, int32_t, bool);

// The program's only state of its kind: PemraProcess::system is a static
// function, so what it forwards to and reports to is global too.
struct Interposer {
    SystemFunction forward = nullptr;
    CommandObserver* observer = nullptr;
    double timeoutSeconds = 0;
    int commands = 0;
    bool timedOut = false;
    std::string timedOutCommand;
};

Interposer& interposer() {
    static Interposer state;
    return state;
}

const void* ownDefinition() {
    return reinterpret_cast<const void*>(&PemraProcess::system);
}

link_map* linkMapOf(void* handle) {
    link_map* map = nullptr;
    if (handle == nullptr || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0) {
        return nullptr;
    }
    return map;
}

// The first library in the plug-in's namespace that defines `symbol` other
// than the probe does: the plug-in's own runtime, or one the host loaded
// before it (preloaded, or linked to the program).
void* findDefinition(link_map* plugin, const char* symbol, std::string& path) {
    link_map* first = plugin;
    while (first != nullptr && first->l_prev != nullptr) {
        first = first->l_prev;
    }
    for (link_map* l = first; l != nullptr; l = l->l_next) {
        if (l->l_name == nullptr || l->l_name[0] == '\0') {
            continue;
        }
        void* handle = dlopen(l->l_name, RTLD_LAZY | RTLD_NOLOAD);
        if (handle == nullptr) {
            continue;
        }
        void* found = dlsym(handle, symbol);
        dlclose(handle);
        if (found != nullptr && found != ownDefinition()) {
            // dlsym searched the library's dependencies too: name the one
            // that holds the definition.
            Dl_info where{};
            path = dladdr(found, &where) != 0 && where.dli_fname != nullptr ? where.dli_fname
                                                                            : l->l_name;
            return found;
        }
    }
    return nullptr;
}

}  // namespace

bool bindRunner(void* pluginHandle, std::string& runtimePath, std::string& problem) {
    Dl_info self{};
    if (dladdr(ownDefinition(), &self) == 0 || self.dli_sname == nullptr) {
        problem = "the probe does not export PemraProcess::system";
        return false;
    }
    link_map* plugin = linkMapOf(pluginHandle);
    if (plugin == nullptr) {
        problem = std::string("cannot read the plug-in's link map: ") + dlerror();
        return false;
    }
    void* found = findDefinition(plugin, self.dli_sname, runtimePath);
    if (found == nullptr) {
        problem = "no library loaded with the plug-in defines PemraProcess::system";
        return false;
    }
    interposer().forward = reinterpret_cast<SystemFunction>(found);
    return true;
}

void setObserver(CommandObserver* observer) {
    interposer().observer = observer;
}

void setTimeout(double seconds) {
    interposer().timeoutSeconds = seconds;
}

bool timedOutCommand(std::string& command, double& limit) {
    command = interposer().timedOutCommand;
    limit = interposer().timeoutSeconds;
    return interposer().timedOut;
}

}  // namespace probe

int32_t PemraProcess::system(const char* command, std::string* output, std::string* errorOutput,
                             int32_t number, bool flag) {
    probe::Interposer& state = probe::interposer();
    if (state.forward == nullptr) {
        errorOutput->append("mpio-probe: the runtime's PemraProcess::system was not found");
        return -1;
    }
    if (state.timedOut) {
        // The server did not answer in time; do not start another command.
        errorOutput->append("mpio-probe: not run, an earlier command timed out");
        return -1;
    }
    probe::CommandRecord record;
    record.number = ++state.commands;
    record.command = command;
    if (state.observer != nullptr) {
        state.observer->started(record.number, record.command);
    }
    const auto start = std::chrono::steady_clock::now();
    {
        probe::Watchdog watchdog(state.timeoutSeconds);
        record.result = state.forward(command, output, errorOutput, number, flag);
        record.timedOut = watchdog.fired();
    }
    record.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (record.timedOut) {
        state.timedOut = true;
        state.timedOutCommand = command;
        if (record.result == 0) {
            record.result = -1;
        }
    }
    if (state.observer != nullptr) {
        record.output = *output;
        record.errorOutput = *errorOutput;
        state.observer->finished(record);
    }
    return record.result;
}
