// SPDX-License-Identifier: Apache-2.0
// The probe's PemraProcess::system in the string ABI this file is compiled
// with. It is compiled twice, once per ABI, and exported from the program
// (mpio-probe.dynamic-list): the loader binds a plug-in of either ABI to
// the program's definition before any library's, so that every command it
// runs takes the hop (RunnerHop.h) on its way to the runtime.
#include "PemraProcess.h"
#include "RunnerCall.h"

namespace {

using System = int32_t (*)(const char*, std::string*, std::string*, int32_t, bool);

struct Arguments {
    const char* command;
    std::string* output;
    std::string* errorOutput;
    int32_t number;
    bool flag;
};

int32_t forward(void* function, void* arguments) {
    const auto* a = static_cast<Arguments*>(arguments);
    return reinterpret_cast<System>(function)(a->command, a->output, a->errorOutput, a->number,
                                              a->flag);
}

void appendOutput(void* arguments, const char* text, size_t size) {
    static_cast<Arguments*>(arguments)->output->append(text, size);
}

void appendError(void* arguments, const char* text, size_t size) {
    static_cast<Arguments*>(arguments)->errorOutput->append(text, size);
}

void texts(void* arguments, const char** output, size_t* outputSize, const char** error,
           size_t* errorSize) {
    const auto* a = static_cast<Arguments*>(arguments);
    *output = a->output->data();
    *outputSize = a->output->size();
    *error = a->errorOutput->data();
    *errorSize = a->errorOutput->size();
}

}  // namespace

int32_t PemraProcess::system(const char* command, std::string* output, std::string* errorOutput,
                             int32_t number, bool flag) {
    Arguments arguments{command, output, errorOutput, number, flag};
    const probe::RunnerCall call{
        _GLIBCXX_USE_CXX11_ABI ? probe::StringAbi::cxx11 : probe::StringAbi::old,
        command,
        &arguments,
        forward,
        appendOutput,
        appendError,
        texts};
    return probe::hopCall(call);
}

#if _GLIBCXX_USE_CXX11_ABI
int32_t probe::runAsPluginCxx11(const char* command, TakeTexts take, void* to) {
#else
int32_t probe::runAsPluginOld(const char* command, TakeTexts take, void* to) {
#endif
    std::string output;
    std::string errorOutput;
    const int32_t result = PemraProcess::system(command, &output, &errorOutput, 0, false);
    take(to, output.data(), output.size(), errorOutput.data(), errorOutput.size());
    return result;
}
