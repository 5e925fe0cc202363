// How the C++ run time reports its own errors in setup.exe. The standard
// library raises them through the helpers below and ends the program through
// the terminate handler; the library's own versions of both carry what a
// console program needs (a demangler for the handler's message, the standard
// error classes with strings of their own), which a window program that
// catches every error as std::exception never uses. Defining the helpers here
// keeps those parts of the library out of the program. The helpers that
// nothing in the program calls (for bad_cast, bad_typeid and bad_exception)
// are not defined: each definition would link its error class even so.

#include <cstdlib>
#include <exception>
#include <new>

#if defined(__i386__) && !defined(__SEH__)
#include <unwind.h>
#endif

namespace {

// An error the standard library raises with a fixed text, such as
// "basic_string::_M_create" for a string that would grow beyond its limit.
// It reaches the application's error report like any other std::exception.
class TLibraryError : public std::exception {
public:
    explicit TLibraryError(const char* What) noexcept : FWhat(What) {}
    const char* what() const noexcept override { return FWhat; }

private:
    const char* FWhat;
};

} // namespace

namespace __gnu_cxx {

// An exception that leaves the program ends it at once: there is no console
// to name it on.
void __verbose_terminate_handler()
{
    std::abort();
}

} // namespace __gnu_cxx

namespace std {

void __throw_bad_alloc()
{
    throw bad_alloc();
}
void __throw_bad_array_new_length()
{
    throw bad_array_new_length();
}
// A call of an empty std::function, with the text of the library's own error.
void __throw_bad_function_call()
{
    throw TLibraryError("bad_function_call");
}
void __throw_logic_error(const char* What)
{
    throw TLibraryError(What);
}
void __throw_domain_error(const char* What)
{
    throw TLibraryError(What);
}
void __throw_invalid_argument(const char* What)
{
    throw TLibraryError(What);
}
void __throw_length_error(const char* What)
{
    throw TLibraryError(What);
}
void __throw_out_of_range(const char* What)
{
    throw TLibraryError(What);
}
// The text keeps its directives unfilled: the values only help a debugger.
void __throw_out_of_range_fmt(const char* Format, ...)
{
    throw TLibraryError(Format);
}
void __throw_runtime_error(const char* What)
{
    throw TLibraryError(What);
}
void __throw_range_error(const char* What)
{
    throw TLibraryError(What);
}
void __throw_overflow_error(const char* What)
{
    throw TLibraryError(What);
}
void __throw_underflow_error(const char* What)
{
    throw TLibraryError(What);
}

} // namespace std

// The program sets no new-handler: an allocation that fails raises bad_alloc
// at once, as the library's operator new does then, without the handler's
// loop and what it links.
void* operator new(std::size_t Size)
{
    if (void* const block = std::malloc(Size != 0 ? Size : 1)) return block;
    throw std::bad_alloc();
}

#if defined(__i386__) && !defined(__SEH__)
// The link-time optimiser gives a function whose only unwinding work is
// running destructors (no catch, no noexcept region of its own) the C
// language's personality routine instead of the C++ one, which the program
// links anyway: the C routine would bring its own copy of the table reading
// and its unwind data, over 2 KB. Its tables are the C++ routine's format,
// each call that can throw listed, with cleanups only, which the C++ routine
// runs as the C one would; so it answers for both (i686 only: the x86_64
// build unwinds by the system's SEH, with routines of other names).
extern "C" _Unwind_Reason_Code __gxx_personality_v0(int Version, _Unwind_Action Actions, _Unwind_Exception_Class Class,
                                                    _Unwind_Exception* Exception, _Unwind_Context* Context);

// Kept by the link-time optimiser, which sees no call to it: the calls are
// made in its own output.
extern "C" __attribute__((used)) _Unwind_Reason_Code __gcc_personality_v0(int Version, _Unwind_Action Actions,
                                                                          _Unwind_Exception_Class Class,
                                                                          _Unwind_Exception* Exception,
                                                                          _Unwind_Context* Context)
{
    return __gxx_personality_v0(Version, Actions, Class, Exception, Context);
}
#endif
