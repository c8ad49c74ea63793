#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    A shared library opened while the program runs, by the file name it gives itself, instead of
    by the dynamic linker before the program's first line: the window does not wait for the
    libraries only an install or a request needs. Never closed, as its functions may be called
    until the process ends.

    A library that cannot be opened, or lacks a function, is not open; problem says why.
*/
class RuntimeLibrary
{
public:
    explicit RuntimeLibrary (const char* fileName);

    /** Takes the named function from the library into the pointer (nullptr when missing). */
    template <typename Function>
    void find (Function*& function, const char* name)
    {
        function = reinterpret_cast<Function*> (symbol (name));
    }

    bool isOpen() const noexcept { return problem.isEmpty(); }
    juce::String problem;

protected:
    /** The one instance of a library's class (which befriends RuntimeLibrary), made by whichever
        thread asks first: thread-safe by the rules of static initialisation, and never closed
        nor destroyed. */
    template <typename Library>
    static const Library& openOnce()
    {
        static const auto& library = *new Library();
        return library;
    }

private:
    void* symbol (const char* name);

    const juce::String fileName;
    void* handle = nullptr;

    JUCE_DECLARE_NON_COPYABLE (RuntimeLibrary)
};
