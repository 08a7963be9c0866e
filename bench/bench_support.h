#pragma once
// What the benchmark programs share: a private place for virtual ports and settings, the
// figures printed next to their goals, and order statistics.

#include <optional>
#include <string>
#include <vector>

namespace tessaro::bench {

// Points XDG_RUNTIME_DIR and XDG_CONFIG_HOME at fresh directories under a new temporary
// directory, so the benchmark's ports and settings touch nobody else's; removes it again.
class PrivateEnvironment {
public:
    PrivateEnvironment();
    ~PrivateEnvironment();
    PrivateEnvironment(const PrivateEnvironment&) = delete;
    PrivateEnvironment& operator=(const PrivateEnvironment&) = delete;
    const std::string& Root() const { return m_root; }

private:
    std::string m_root;
};

// One line: the figure, its value, and the goal it is held against ("<= 1.05"); met is
// empty where there is nothing to hold it against.
void PrintFigure(const std::string& name, double value, const std::string& unit, const std::string& goal,
                 std::optional<bool> met);
void PrintNote(const std::string& text);

// Median and other quantiles by nearest rank (q in 0..1) of a copy of the values.
double Quantile(std::vector<double> values, double q);
inline double Median(const std::vector<double>& values) { return Quantile(values, 0.5); }

}  // namespace tessaro::bench
