// Stands in for netsh.exe in a test's Wine prefix, whose netsh knows no
// firewall: appends each command line it is given to the file that
// BST_NETSH_LOG names, and succeeds; a command line that holds the text of
// BST_NETSH_REFUSE fails with exit code 1, as netsh does where a policy
// forbids the change.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main()
{
    const char* log = std::getenv("BST_NETSH_LOG");
    std::FILE* out = log ? std::fopen(log, "a") : nullptr;
    if (!out)
        return 1;
    const char* line = GetCommandLineA();
    std::fprintf(out, "%s\n", line);
    std::fclose(out);
    const char* refused = std::getenv("BST_NETSH_REFUSE");
    return refused && *refused && std::strstr(line, refused) ? 1 : 0;
}
