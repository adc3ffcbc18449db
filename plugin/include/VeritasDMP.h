/* SPDX-License-Identifier: Apache-2.0 */
/* The Veritas DMP multipath plug-in's entry points, looked up by name after
 * the host loads libVeritasDMP.so with dlopen. Includable from C (C89 on)
 * and C++ (C++98 on).
 *
 * For each entry point the header gives its prototype and the type of a
 * pointer to it, named ENTRYPOINT_function, for what dlsym returns. A host
 * that has functions of these names itself (an init of its own, say)
 * defines VXDMP_NO_PROTOTYPES before it includes the header: it then gets
 * the types and constants alone.
 *
 * Calling rules:
 * - context, reserved and the unused arguments are not read: pass NULL
 *   (0 for the int32_t one).
 * - Every buffer belongs to the caller. A device-name buffer holds at
 *   least MAXMPIOPATHLEN bytes and receives one NUL-terminated device path,
 *   cut after MAXMPIOPATHLEN - 1 characters. The error buffer holds at
 *   least MAXMPIOERRORLEN bytes; it is written only when a volume-manager
 *   command fails, and then receives the failure message, cut to fit and
 *   padded with NUL bytes to its end. On entry a count holds the number of
 *   buffers in its array; no buffer at or beyond that number is written.
 * - isMPIODevice returns 0 both for a device that is not multipath and on
 *   failure: set errorText[0] to NUL before the call; text there after it
 *   is the failure.
 * - The plug-in keeps no state, starts no threads and logs nothing: any
 *   entry point may be called from several threads at once. Those that ask
 *   the volume manager run its commands through the host runtime's
 *   PemraProcess::system and return when the commands have ended.
 * - Loading: libVeritasDMP.so needs the host runtime libPemraLib.so, which
 *   it finds through its run path, in its own folder ($ORIGIN) or in
 *   $ORIGIN/../Base64; with neither there, dlopen fails with
 *   "libPemraLib.so: cannot open shared object file".
 */
#ifndef VERITASDMP_H
#define VERITASDMP_H

#include <stdint.h>

#define MAXMPIOPATHLEN 1024
#define MAXMPIOERRORLEN 1024

#ifndef VXDMP_API
#define VXDMP_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* "VeritasDMP": constant text that lives as long as the library is loaded. */
typedef const char* (*getVendorName_function)(void);

/* Nothing to set up or refresh: both return 0. */
typedef int32_t (*init_function)(void* context, void* unused1, void* unused2);
typedef int32_t (*refreshMPIO_function)(void* context, void* unused1, void* unused2);

/* The plug-in treats no device as a partition: returns 0. */
typedef int32_t (*isPartitionDevice_function)(void* context, void* unused1, void* unused2,
                                              void* unused3, void* unused4);

/* Stores 0 in *partitionCount when it is not null; returns 0. */
typedef int32_t (*getPartitionDevices_function)(void* context, void* unused1, void* unused2,
                                                int32_t* partitionCount, int32_t unused3,
                                                void* unused4, void* unused5);

/* Lists every multipath device (an online disk with more than one path) as
 * "/dev/vx/dmp/NAME". Returns 0 with the number of devices in *deviceCount;
 * when they are more than *deviceCount, returns their number (greater than
 * the capacity), fills every buffer and leaves *deviceCount as it was: call
 * again with as many buffers; -1 on failure, with *deviceCount unchanged. */
typedef int32_t (*getMPIODevices_function)(void* context, char** devices, int32_t* deviceCount,
                                           void* reserved, char* errorText);

/* 1 when the device named by the last component of devicePath has more
 * than one path; 0 when it has not and on failure (then errorText says why:
 * see the calling rules). */
typedef int32_t (*isMPIODevice_function)(void* context, const char* devicePath, void* reserved,
                                         char* errorText);

/* Lists the paths beneath one multipath device as "/dev/NAME". Returns 0 with
 * their number in *pathCount; when they are more than *pathCount, returns
 * their number and writes nothing; -1 on failure, with nothing written but
 * errorText. */
typedef int32_t (*getUnderlyingDevices_function)(void* context, const char* devicePath,
                                                 char** paths, int32_t* pathCount, void* reserved,
                                                 char* errorText);

/* Takes one device offline in the volume manager. 0, or -1 on failure. */
typedef int32_t (*deleteMPIODevice_function)(void* context, const char* devicePath, void* reserved,
                                             char* errorText);

#ifndef VXDMP_NO_PROTOTYPES
VXDMP_API const char* getVendorName(void);
VXDMP_API int32_t init(void* context, void* unused1, void* unused2);
VXDMP_API int32_t refreshMPIO(void* context, void* unused1, void* unused2);
VXDMP_API int32_t isPartitionDevice(void* context, void* unused1, void* unused2, void* unused3,
                                    void* unused4);
VXDMP_API int32_t getPartitionDevices(void* context, void* unused1, void* unused2,
                                      int32_t* partitionCount, int32_t unused3, void* unused4,
                                      void* unused5);
VXDMP_API int32_t getMPIODevices(void* context, char** devices, int32_t* deviceCount,
                                 void* reserved, char* errorText);
VXDMP_API int32_t isMPIODevice(void* context, const char* devicePath, void* reserved,
                               char* errorText);
VXDMP_API int32_t getUnderlyingDevices(void* context, const char* devicePath, char** paths,
                                       int32_t* pathCount, void* reserved, char* errorText);
VXDMP_API int32_t deleteMPIODevice(void* context, const char* devicePath, void* reserved,
                                   char* errorText);
#endif

#ifdef __cplusplus
}
#endif

#endif
