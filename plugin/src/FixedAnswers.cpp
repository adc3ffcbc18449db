// SPDX-License-Identifier: Apache-2.0
#include "VeritasDMP.h"

namespace {
constexpr char kVendorName[] = "VeritasDMP";
}

const char* getVendorName(void) {
    return kVendorName;
}

int32_t init(void* /*context*/, void* /*unused1*/, void* /*unused2*/) {
    return 0;
}

// Every query runs its commands anew, so there is nothing to refresh.
int32_t refreshMPIO(void* /*context*/, void* /*unused1*/, void* /*unused2*/) {
    return 0;
}

int32_t isPartitionDevice(void* /*context*/, void* /*unused1*/, void* /*unused2*/,
                          void* /*unused3*/, void* /*unused4*/) {
    return 0;
}

int32_t getPartitionDevices(void* /*context*/, void* /*unused1*/, void* /*unused2*/,
                            int32_t* partitionCount, int32_t /*unused3*/, void* /*unused4*/,
                            void* /*unused5*/) {
    if (partitionCount != nullptr) {
        *partitionCount = 0;
    }
    return 0;
}
