// Stands in for netsh.exe in a test's Wine prefix, whose netsh knows no
// firewall: appends each command line it is given to the file that
// BST_NETSH_LOG names, and succeeds.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main()
{
    const char* log = std::getenv("BST_NETSH_LOG");
    std::FILE* out = log ? std::fopen(log, "a") : nullptr;
    if (!out)
        return 1;
    std::fprintf(out, "%s\n", GetCommandLineA());
    std::fclose(out);
    return 0;
}
