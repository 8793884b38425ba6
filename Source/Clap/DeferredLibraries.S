// One stub per function of the deferred libraries (DeferredLibraries.h), x86-64 System V.
// A stub jumps to the address in its slot of `ostrelDeferredAddresses`; while the slot is empty it
// passes its index to `ostrelDeferredBind`, which keeps every argument register, asks
// `ostrelDeferredResolve` (DeferredLibraries.cpp) for the address and jumps there, so the
// function runs with the caller's arguments and returns straight to the caller.

#include "Clap/DeferredLibraries.h"

    .section .note.GNU-stack, "", @progbits
    .text

// \@ counts this file's macro expansions: the stubs are numbered in the list's order, which is
// the order of the slots and of the names in DeferredLibraries.cpp. No other macro is used here.
.macro OSTREL_STUB name
    .globl \name
    .hidden \name
    .type \name, @function
    .p2align 4
\name:
    .cfi_startproc
    movq ostrelDeferredAddresses + 8 * \@ (%rip), %r11
    testq %r11, %r11
    jz 1f
    jmpq *%r11
1:
    movl $\@, %r11d
    jmp ostrelDeferredBind
    .cfi_endproc
    .size \name, . - \name
.endm

#define OSTREL_STUB_FOR(library, name) OSTREL_STUB name;
OSTREL_DEFERRED_FUNCTIONS (OSTREL_STUB_FOR)

// Entered by a jump from a stub, with the stub's index in r11 and the caller's return address on
// top of the stack. r10 and r11 carry no argument in C calls.
    .type ostrelDeferredBind, @function
    .p2align 4
ostrelDeferredBind:
    .cfi_startproc
    pushq %rbp
    .cfi_def_cfa_offset 16
    .cfi_offset %rbp, -16
    movq %rsp, %rbp
    .cfi_def_cfa_register %rbp
    subq $192, %rsp
    andq $-16, %rsp
    movq %rdi, 0(%rsp)
    movq %rsi, 8(%rsp)
    movq %rdx, 16(%rsp)
    movq %rcx, 24(%rsp)
    movq %r8, 32(%rsp)
    movq %r9, 40(%rsp)
    movq %rax, 48(%rsp)             // a variadic call's count of vector registers
    movdqa %xmm0, 64(%rsp)
    movdqa %xmm1, 80(%rsp)
    movdqa %xmm2, 96(%rsp)
    movdqa %xmm3, 112(%rsp)
    movdqa %xmm4, 128(%rsp)
    movdqa %xmm5, 144(%rsp)
    movdqa %xmm6, 160(%rsp)
    movdqa %xmm7, 176(%rsp)
    movl %r11d, %edi
    call ostrelDeferredResolve
    movq %rax, %r11
    movq 0(%rsp), %rdi
    movq 8(%rsp), %rsi
    movq 16(%rsp), %rdx
    movq 24(%rsp), %rcx
    movq 32(%rsp), %r8
    movq 40(%rsp), %r9
    movq 48(%rsp), %rax
    movdqa 64(%rsp), %xmm0
    movdqa 80(%rsp), %xmm1
    movdqa 96(%rsp), %xmm2
    movdqa 112(%rsp), %xmm3
    movdqa 128(%rsp), %xmm4
    movdqa 144(%rsp), %xmm5
    movdqa 160(%rsp), %xmm6
    movdqa 176(%rsp), %xmm7
    movq %rbp, %rsp
    popq %rbp
    .cfi_def_cfa %rsp, 8
    jmpq *%r11
    .cfi_endproc
    .size ostrelDeferredBind, . - ostrelDeferredBind
