/*
 * Keeps each clinician and each code of types 0 to 9 that the run meets, reporting true only the
 * first time; a small cache of the last values added or found answers repeats without hashing,
 * because set nodes keep their addresses.
 */
#include "claims/runsets.h"

namespace orvane::claims {

bool RunSets::addClinician(std::string_view id) {
    // The activities of a claim mostly name the same one or two clinicians.
    for (const std::string* recent : m_recentClinicians)
        if (recent && *recent == id) return false;
    auto it = m_clinicians.find(id);
    const bool added = it == m_clinicians.end();
    if (added) it = m_clinicians.emplace(id).first;
    // The two most recent clinicians shift down, dropping the older one.
    m_recentClinicians[1] = m_recentClinicians[0];
    m_recentClinicians[0] = &*it;
    return added;
}

bool RunSets::addCode(int type, std::string_view code) {
    if (type < 0 || type > 9) return false;
    const std::string*& recent = m_recentCodes[static_cast<std::size_t>(type)];
    if (recent && *recent == code) return false;
    Set& set = m_codes[type];
    auto it = set.find(code);
    const bool added = it == set.end();
    if (added) it = set.emplace(code).first;
    recent = &*it;
    return added;
}

}  // namespace orvane::claims
