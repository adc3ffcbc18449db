// SPDX-License-Identifier: Apache-2.0
// The probe's PemraProcess::system in the string ABI this file is compiled
// with. It is compiled twice, once per ABI, so that a plug-in of either ABI
// binds to the probe and every command it runs is seen.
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

void appendError(void* arguments, const char* text) {
    static_cast<Arguments*>(arguments)->errorOutput->append(text);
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
        appendError,
        texts};
    return probe::traceCall(call);
}

#if _GLIBCXX_USE_CXX11_ABI
const void* probe::ownSystemDefinitionCxx11() {
#else
const void* probe::ownSystemDefinitionOld() {
#endif
    return reinterpret_cast<const void*>(&PemraProcess::system);
}
