#include <cstdio>

int main() {
    std::puts("tinkerfall");
    return 0;
}
