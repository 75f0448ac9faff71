#include <cstdio>

int main()
{
    std::puts("VelmarRivivizi-Setup");
    return 0;
}
