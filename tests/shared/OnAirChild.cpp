// A stand-in console for the on-air tests. Reads commands from stdin, one per line:
// "on", "idle", "exit"; or "ask N": asks N times and prints how often it saw on air.
#include "OnAirFlag.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "on") {
            SetOnAir(true);
        } else if (line == "idle") {
            SetOnAir(false);
        } else if (line == "exit") {
            return 0;
        } else if (line.rfind("ask ", 0) == 0) {
            const int n = std::atoi(line.c_str() + 4);
            int seen = 0;
            for (int i = 0; i < n; ++i)
                seen += IsConsoleOnAir() ? 1 : 0;
            std::cout << "seen " << seen << '\n';
        }
        std::cout << "ok " << line << std::endl;
    }
    return 0;
}
