/* TvCallEntry(entry, self, words, count, stackError): see entry_thunk.h.
 * cdecl, 32-bit x86. EBX keeps the stack pointer from before the pushes,
 * so the caller's frame is restored whatever the entry did to ESP. */
    .text
    .globl _TvCallEntry
    .def _TvCallEntry; .scl 2; .type 32; .endef
_TvCallEntry:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi

    movl 16(%ebp), %esi        /* words */
    movl 20(%ebp), %edi        /* count */
    movl %esp, %ebx            /* ESP before the pushes */

1:  testl %edi, %edi           /* push words[count-1] .. words[0] */
    jz 2f
    decl %edi
    pushl (%esi,%edi,4)
    jmp 1b

2:  movl 12(%ebp), %ecx        /* the object */
    call *8(%ebp)

    movl %esp, %edx
    subl %ebx, %edx            /* bytes the entry left on or took off the stack */
    movl %ebx, %esp
    movl 24(%ebp), %ecx
    movl %edx, (%ecx)

    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
