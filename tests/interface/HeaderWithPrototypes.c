/* SPDX-License-Identifier: Apache-2.0 */
/* The header with its prototypes: each entry point is of the pointer type
 * the header gives for it. Compiled as every C and C++ standard a host may
 * use. */
#include "VeritasDMP.h"

int prototypesMatchTheTypes(void);
int prototypesMatchTheTypes(void) {
    getVendorName_function vendor = &getVendorName;
    init_function setUp = &init;
    refreshMPIO_function refresh = &refreshMPIO;
    isPartitionDevice_function partition = &isPartitionDevice;
    getPartitionDevices_function partitions = &getPartitionDevices;
    getMPIODevices_function devices = &getMPIODevices;
    isMPIODevice_function multipath = &isMPIODevice;
    getUnderlyingDevices_function paths = &getUnderlyingDevices;
    deleteMPIODevice_function offline = &deleteMPIODevice;
    return (vendor != 0) + (setUp != 0) + (refresh != 0) + (partition != 0) + (partitions != 0) +
           (devices != 0) + (multipath != 0) + (paths != 0) + (offline != 0);
}
