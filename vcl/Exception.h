#pragma once

#include <exception>
#include <string>

// The error that the class library raises: a message for the user, shown by
// the application's top-level error report.
class Exception : public std::exception {
public:
    explicit Exception(std::string Message) : Message(std::move(Message)) {}
    const char* what() const noexcept override { return Message.c_str(); }

    std::string Message;
};

// What the error report shows for an error that is no std::exception.
class UnknownError : public std::exception {
public:
    const char* what() const noexcept override { return "Unknown error"; }
};
