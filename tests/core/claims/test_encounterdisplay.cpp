// How encounter fields read in the review table.

#include "claims/encounterdisplay.h"

#include <gtest/gtest.h>

using namespace orvane::claims;

TEST(EncounterDisplay, Dates) {
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {"05/03/2024 14:30", "05/03/2024"},      // a DoH date loses its time
        {"5/3/2024", "05/03/2024"},              // two-digit day and month
        {"05/03/2024 14:30:59", "05/03/2024"},   // seconds after the minutes
        {"2024-03-05", "05/03/2024"},            // another readable date, British order
        {"2024-03-05T10:00:00", "05/03/2024"},
        {"next tuesday", "next tuesday"},        // unreadable: as it is
        {"", "\u2014"},
        {"   ", "\u2014"},
        {std::nullopt, "\u2014"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(encounterDateText(in), out) << (in ? *in : "(none)");
}

TEST(EncounterDisplay, PatientTypeTriageAndAttendance) {
    EXPECT_EQ(maskedPatientId("MRN-000123456"), "MRN-0001***");
    EXPECT_EQ(maskedPatientId("P1"), "P1***");
    EXPECT_EQ(shortPatientType("day_case"), "DC");
    EXPECT_EQ(shortPatientType("emergency"), "ED");
    EXPECT_EQ(triageLevelText(3), "3 - Semi-Urgent");
    EXPECT_EQ(triageLevelText(6), "");
    EXPECT_EQ(triageLevelText(std::nullopt), "");
    EXPECT_FALSE(isLegacyOpAttendance("Follow-up Visit"));
    EXPECT_TRUE(isLegacyOpAttendance("Walk-in"));
    EXPECT_EQ(opAttendanceSourceText(std::string("chronology")), "Auto (Chronology)");
    EXPECT_EQ(opAttendanceSourceText(std::nullopt), "Manual");
}
