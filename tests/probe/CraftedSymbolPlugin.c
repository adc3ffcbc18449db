// SPDX-License-Identifier: Apache-2.0
/* A plug-in that cannot load: its init needs a symbol nobody defines,
 * whose name holds a terminal escape, so that the loader's message carries
 * one. Only a quoted name in the assembler takes such a byte. */
__asm__(
    ".text\n"
    ".globl init\n"
    ".type init, @function\n"
    "init:\n"
    "\tsub $8, %rsp\n"
    "\tcall \"PemraProcess\033[31mowned\"@PLT\n"
    "\tadd $8, %rsp\n"
    "\txor %eax, %eax\n"
    "\tret\n"
    ".size init, .-init\n");
