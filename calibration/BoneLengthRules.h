#pragma once
// The bone-length editor's arithmetic, without a widget: the 15 body measurements read from an
// actor's bone-length table, the derivations and rejection rules of an edited measurement, the
// checks a whole table must pass before it is applied, and the scale factors that carry a table
// onto the actor's skeleton. Centimetres in the measurements, metres in the bone-length table.

#include <QMap>
#include <QString>
#include <map>
#include <string>
#include <vector>

namespace BoneLengthRules {

using Measurements = QMap<int, float>;
using LengthTable = std::map<QString, std::vector<float>>;

// Fills m[0..14] from the table; false (m untouched) when one of the keys read is missing.
bool measure(const LengthTable& table, Measurements& m);
// The foot bone's forward extent over its vertical extent; 1 when the table cannot say.
float footRatio(const LengthTable& table);

// An edited value of a row: false when the row's rule rejects it (m unchanged); otherwise it is
// stored with what derives from it. Rows 4, 10, 14 and unknown rows store nothing and accept.
bool calculate(int index, double value, Measurements& m, float footRatio);
// The leg split of a crotch height, keeping the ankle within the foot.
void splitLeg(Measurements& m, float footRatio);
// Hand, forearm, upper arm and shoulder from the arm span.
void splitArmSpan(Measurements& m);

// Every measurement of a table checked against the rows' rules and the sums the derivations keep.
// Returns -1 when the table may be applied, else the first row at fault.
int firstInvalidRow(const Measurements& m, float footRatio);

struct Scaling {
    std::map<std::string, float> factors; // bone name -> factor against the current lengths
    float hipsRaise = 0.0f;               // metres
};
// The factors that bring the actor's current lengths to the measurements e, so that the skeleton
// measures e afterwards and the same e applied again gives factors of 1. False when the
// current skeleton has a zero length a factor divides by, or a factor comes out not positive.
bool scaling(const Measurements& e, const LengthTable& table, Scaling& out);

} // namespace BoneLengthRules
