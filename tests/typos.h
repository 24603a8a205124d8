// The table of typos in tests/fixtures/typos.txt: each case's Work File,
// made from numbered_labels.txt, and the line the plausibility check gives.
#ifndef ORRERY_TESTS_TYPOS_H
#define ORRERY_TESTS_TYPOS_H

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct Typo_Case {
    std::string name, from, to, message;
    std::string text;  // the Work File with the typo
};

inline std::string Typo_Unescaped(std::string s)
{
    for (size_t at = 0; (at = s.find("\\n", at)) != std::string::npos;) s.replace(at, 2, "\n");
    return s;
}

// The cases, read from the fixtures folder `fixtures`; empty when the
// table cannot be read or a "from" is not in the base file.
inline std::vector<Typo_Case> Typo_Cases(const std::string& fixtures)
{
    std::ifstream base_in(fixtures + "/numbered_labels.txt"), table(fixtures + "/typos.txt");
    std::stringstream buffer;
    buffer << base_in.rdbuf();
    const std::string base = buffer.str();
    std::vector<Typo_Case> cases;
    for (std::string line; std::getline(table, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> cells;
        for (size_t at = 0;;) {
            const size_t bar = line.find(" | ", at);
            cells.push_back(line.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
            if (bar == std::string::npos) break;
            at = bar + 3;
        }
        if (cells.size() != 4) return {};
        Typo_Case c{cells[0], Typo_Unescaped(cells[1]), Typo_Unescaped(cells[2]), cells[3], base};
        const size_t at = c.text.find(c.from);
        if (at == std::string::npos) return {};
        c.text.replace(at, c.from.size(), c.to);
        cases.push_back(c);
    }
    return cases;
}

#endif
