// SPDX-License-Identifier: Apache-2.0
// The pointer types the header gives hosts, for what dlsym returns, are
// those of the entry points themselves: a change to one that the other
// does not follow fails the build.
#include <type_traits>

#include "VeritasDMP.h"

#define VXDMP_SAME_TYPE(name)                                              \
    static_assert(std::is_same<decltype(&::name), name##_function>::value, \
                  #name "_function is not the type of " #name)

VXDMP_SAME_TYPE(getVendorName);
VXDMP_SAME_TYPE(init);
VXDMP_SAME_TYPE(refreshMPIO);
VXDMP_SAME_TYPE(isPartitionDevice);
VXDMP_SAME_TYPE(getPartitionDevices);
VXDMP_SAME_TYPE(getMPIODevices);
VXDMP_SAME_TYPE(isMPIODevice);
VXDMP_SAME_TYPE(getUnderlyingDevices);
VXDMP_SAME_TYPE(deleteMPIODevice);
