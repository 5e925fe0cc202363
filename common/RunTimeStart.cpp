// What the start of the C run time calls in setup.exe, in place of the run
// time's own versions, which carry what the program never needs.

struct _exception;

// Applies the pseudo-relocations that the linker makes for data imported
// from a DLL without __declspec(dllimport). setup.exe imports functions of
// system DLLs only and is linked with --disable-runtime-pseudo-reloc, so that
// a link that would need one fails instead: the list is empty, and this
// relocator has nothing to apply (the run time's brings over 3 KB with its
// section lookup).
extern "C" void _pei386_runtime_relocator() noexcept
{
}

// The handler of the C library's math errors, which the run time's start
// installs; the program calls no math function of the C library. The run
// time's handler writes the error to the standard error stream, which a
// window program has none of, and then does what this one does: answers 0,
// so that the library sets errno and gives its default result.
extern "C" int __cdecl _matherr(_exception*) noexcept
{
    return 0;
}
