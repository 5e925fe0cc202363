// What the start of the C run time calls in setup.exe, in place of the run
// time's own versions, which carry what the program never needs.

// Applies the pseudo-relocations that the linker makes for data imported
// from a DLL without __declspec(dllimport). setup.exe imports functions of
// system DLLs only and is linked with --disable-runtime-pseudo-reloc, so that
// a link that would need one fails instead: the list is empty, and this
// relocator has nothing to apply (the run time's brings over 3 KB with its
// section lookup).
extern "C" void _pei386_runtime_relocator() noexcept
{
}
