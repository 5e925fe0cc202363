// How the C++ run time reports its own errors in setup.exe. The standard
// library raises them through the helpers below and ends the program through
// the terminate handler; the library's own versions of both carry what a
// console program needs (a demangler for the handler's message, the standard
// error classes with strings of their own), which a window program that
// catches every error as std::exception never uses. Defining the helpers here
// keeps those parts of the library out of the program.

#include <cstdlib>
#include <exception>
#include <new>
#include <typeinfo>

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

void __throw_bad_exception()
{
    throw bad_exception();
}
void __throw_bad_alloc()
{
    throw bad_alloc();
}
void __throw_bad_array_new_length()
{
    throw bad_array_new_length();
}
void __throw_bad_cast()
{
    throw bad_cast();
}
void __throw_bad_typeid()
{
    throw bad_typeid();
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
