#include "selfcheck/SelfCheck.h"
#include "selfcheck/SystemInfo.h"

#include <cstdio>

// VelmarRivivizi-Setup: checks the installation folder it lies in. It reads
// no arguments; its exit code is the verdict (0 good, 1 bad).
int main()
{
    std::string folder, error;
    if (!selfcheck::installationFolder(&folder, &error)) {
        std::fprintf(stderr, "[selfcheck] 无法确定程序所在的目录：%s\n", error.c_str());
        return 1;
    }
    return selfcheck::runSelfCheck(folder);
}
