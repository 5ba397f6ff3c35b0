/*
 * These tests build claims in memory and turn them into batches. A group of up to the batch size
 * (default 1000) is halved while its document exceeds the byte limit, with the first half taking
 * the odd claim. A claim that alone exceeds the limit fails the whole build. When there is more
 * than one batch, file names gain a _batchNNN suffix. Only TEST documents are indented.
 * SubmissionBatcher takes claims one at a time, hands each finished batch to a callback, and must
 * give the same cuts and names as the list builder.
 */
#include "common/timeutil.h"
#include "submission/batches.h"
#include "submission/submissionwriter.h"

#include <gtest/gtest.h>

using namespace orvane::submission;

namespace {

// Patients cycle over 97 ids. Amounts grow with i, so later claims write more digits and their
// documents are slightly larger.
std::vector<SubmissionClaim> makeClaims(std::size_t n) {
    std::vector<SubmissionClaim> claims(n);
    for (std::size_t i = 0; i < n; ++i) {
        auto& c = claims[i];
        c.claimId = "C" + std::to_string(i + 1);
        c.providerId = "PR1";
        c.encounter.facilityId = "MF1234";
        c.encounter.id = c.claimId;
        c.encounter.patientId = "P" + std::to_string(i % 97);
        c.encounter.type = 1;
        c.encounter.start = c.encounter.end = "05/03/2024 09:05";
        c.encounter.specialty = "ENT";
        // The same amount goes into one direct bucket and one cost-type detail, so the totals of
        // the two breakdowns agree.
        c.encounter.costBucketDirect[6] = 10.0 + static_cast<double>(i);
        c.encounter.costTypeDetails[1] = 10.0 + static_cast<double>(i);
    }
    return claims;
}

std::size_t documentSize(std::span<const SubmissionClaim> claims, bool pretty = true) {
    // The header's record count is the number of claims passed. A build failure reports size 0,
    // and then any limit derived from it would refuse every claim.
    auto doc = writeCostSubmissionXml(buildSubmissionHeader("MF1234", static_cast<std::int64_t>(claims.size())), claims,
                                      {true, pretty});
    return doc.ok() ? doc->xml.size() : 0;
}

std::vector<std::int64_t> counts(const std::vector<SubmissionBatch>& batches) {
    std::vector<std::int64_t> out;
    for (const auto& b : batches) out.push_back(b.result.summary.encounterCount);
    return out;
}

// Built from the current time, so the date part of the name is today's local date.
std::string base() { return submissionFileName("MF1234", orvane::timeutil::nowEpochMs()); }

}  // namespace

TEST(SubmissionBatches, TwoThousandFiveHundredClaimsGiveThreeNamedBatches) {
    const auto claims = makeClaims(2500);
    const auto batches = buildSubmissionBatches("MF1234", claims);
    ASSERT_TRUE(batches.ok()) << batches.error();
    // With the default batch size, 2500 claims make groups of 1000, 1000 and 500. None of them
    // exceeds the default byte limit.
    EXPECT_EQ(counts(*batches), (std::vector<std::int64_t>{1000, 1000, 500}));
    // Drops the final ".xml", four characters, so the batch suffix can be appended.
    const std::string stem = base().substr(0, base().size() - 4);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ((*batches)[k].filename, stem + "_batch00" + std::to_string(k + 1) + ".xml");
        EXPECT_NE((*batches)[k].result.xml.find("<RecordCount>" + std::to_string(counts(*batches)[k]) + "</RecordCount>"),
                  std::string::npos);
    }
    // C2001 comes first in the third batch because exactly 2000 claims precede it.
    EXPECT_NE((*batches)[2].result.xml.find("<ID>C2001</ID>"), std::string::npos) << "claims keep their order";
}

TEST(SubmissionBatches, SplittingTable) {
    const auto thousand = makeClaims(1000);
    // The largest document of the parts: later claims write a few more digits.
    auto largestPart = [&](std::size_t part) {
        std::size_t largest = 0;
        for (std::size_t from = 0; from < thousand.size(); from += part)
            largest = std::max(largest, documentSize(std::span(thousand).subspan(from, part)));
        return largest;
    };
    const std::size_t half = largestPart(500);
    const std::size_t quarter = largestPart(250);
    const auto five = makeClaims(5);
    // With a limit of a two-claim document, five claims in one group split 3 and 2. The 3 is still
    // too large and splits 2 and 1, giving 2, 1, 2.
    const std::size_t two = documentSize(std::span(five).first(2));
    struct Case {
        const char* name;
        const std::vector<SubmissionClaim>& claims;
        std::size_t batchSize;
        std::size_t maxBytes;
        std::vector<std::int64_t> counts;
    };
    const Case cases[] = {
        {"a group of 1000 that fits", thousand, 1000, kMaxBatchBytes, {1000}},
        {"a group of 1000 too large becomes two of 500", thousand, 1000, half, {500, 500}},
        {"and further halves", thousand, 1000, quarter, {250, 250, 250, 250}},
        {"an odd group: the first half takes the larger share", five, 1000, two, {2, 1, 2}},
        {"groups are cut before they are measured", five, 2, two, {2, 2, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With batch size 2, the five claims are grouped 2, 2, 1 before any size is checked, and
        // each group already fits.
        const auto batches = buildSubmissionBatches("MF1234", c.claims, c.batchSize, "TEST", c.maxBytes);
        ASSERT_TRUE(batches.ok()) << batches.error();
        EXPECT_EQ(counts(*batches), c.counts);
        for (const auto& b : *batches) EXPECT_LE(b.result.xml.size(), c.maxBytes);
        // A single batch keeps the plain name. Several batches start with _batch001.
        EXPECT_EQ(batches->front().filename, c.counts.size() == 1 ? base() : base().substr(0, base().size() - 4) + "_batch001.xml");
    }
}

TEST(SubmissionBatches, AClaimAloneTooLargeFails) {
    const auto claims = makeClaims(3);
    const std::size_t one = documentSize(std::span(claims).first(1));
    // A 1500-byte limit is smaller than one claim's document, so halving ends at a lone claim and
    // the build fails.
    const auto batches = buildSubmissionBatches("MF1234", claims, 1000, "TEST", 1500);
    ASSERT_FALSE(batches.ok());
    EXPECT_EQ(batches.error(), "Cannot split Cost.Submission further: single claim C1 produces " +
                                   std::to_string(one / 1000) + "," + std::to_string(one % 1000 + 1000).substr(1) +
                                   " bytes (> 1,500 bytes).");
    auto unnamed = makeClaims(1);
    unnamed[0].claimId.clear();
    unnamed[0].encounter.id.clear();
    // With both ids empty, the message names the claim "unknown-claim". A 10-byte limit makes the
    // first claim fail.
    const auto failed = buildSubmissionBatches("MF1234", unnamed, 1000, "TEST", 10);
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.error().find("single claim unknown-claim produces"), std::string::npos) << failed.error();
}

TEST(SubmissionBatches, OnlyTestDocumentsArePrettyPrinted) {
    const auto claims = makeClaims(2);
    for (const char* flag : {"TEST", "PTE_SUBMIT", "PRODUCTION"}) {
        SCOPED_TRACE(flag);
        const auto batches = buildSubmissionBatches("MF1234", claims, 1000, flag);
        ASSERT_TRUE(batches.ok());
        const std::string& xml = batches->front().result.xml;
        EXPECT_EQ(xml.rfind(R"(<?xml version="1.0" encoding="UTF-8"?>)", 0), 0u);
        EXPECT_NE(xml.find(std::string("<DispositionFlag>") + flag + "</DispositionFlag>"), std::string::npos);
        const bool pretty = std::string(flag) == "TEST";
        // PTE_SUBMIT and PRODUCTION documents contain no newline at all, not even after the XML
        // declaration.
        EXPECT_EQ(xml.find('\n') != std::string::npos, pretty);
        // In TEST output a claim's ID sits on its own line with four spaces of indent.
        EXPECT_EQ(xml.find("\n    <ID>C1</ID>\n") != std::string::npos, pretty);
    }
}

TEST(SubmissionBatches, TheStreamingBatcherCutsAlike) {
    const auto claims = makeClaims(2100);
    // The limit is the compact size of the last 600 claims, which are the largest. Any 1000-claim
    // group exceeds it, while 500-claim halves fit. So 2100 claims cut as 1000, 1000, 100 and
    // become 500, 500, 500, 500, 100.
    const std::size_t maxBytes = documentSize(std::span(claims).last(600), false);
    const auto listed = buildSubmissionBatches("MF1234", claims, 1000, "PRODUCTION", maxBytes);
    ASSERT_TRUE(listed.ok()) << listed.error();

    std::vector<SubmissionBatch> streamed;
    // Options give facility, batch size, disposition and byte limit. The callback receives each
    // finished batch by rvalue and returns a status.
    SubmissionBatcher batcher({"MF1234", 1000, "PRODUCTION", maxBytes}, [&](SubmissionBatch&& b) {
        streamed.push_back(std::move(b));
        return orvane::Status::success();
    });
    // The loop variable is a copy, so moving it into the batcher leaves the source claims intact
    // for later comparison.
    for (auto c : claims) ASSERT_TRUE(batcher.add(std::move(c)).ok());
    ASSERT_TRUE(batcher.finish().ok());
    ASSERT_EQ(streamed.size(), listed->size());
    EXPECT_EQ(counts(streamed), (std::vector<std::int64_t>{500, 500, 500, 500, 100}));
    for (std::size_t i = 0; i < streamed.size(); ++i) {
        EXPECT_EQ(streamed[i].filename, (*listed)[i].filename);
        EXPECT_EQ(streamed[i].result.xml.size(), (*listed)[i].result.xml.size());
    }
    EXPECT_EQ(batcher.summary().encounterCount, 2100);

    std::vector<std::string> lone;
    // Only the facility is given, so batch size, disposition and limit take their defaults.
    SubmissionBatcher single({"MF1234"}, [&](SubmissionBatch&& b) {
        lone.push_back(b.filename);
        return orvane::Status::success();
    });
    for (auto c : makeClaims(1000)) ASSERT_TRUE(single.add(std::move(c)).ok());
    ASSERT_TRUE(single.finish().ok());
    // After 1000 claims the group is full, but it still gets the plain name. This shows the name
    // is decided only once finish() confirms no claim follows.
    EXPECT_EQ(lone, std::vector<std::string>{base()}) << "a full group with nothing after it is the only batch";
}

TEST(SubmissionBatches, FileNames) {
    // The batch number is zero-padded to three digits, and a larger number is written in full, not
    // cut.
    EXPECT_EQ(batchFileName("Cost.Submission_MF1234_20240305.xml", 7), "Cost.Submission_MF1234_20240305_batch007.xml");
    EXPECT_EQ(batchFileName("Cost.Submission_MF1234_20240305.xml", 1000), "Cost.Submission_MF1234_20240305_batch1000.xml");
    // The suffix goes before the first ".xml", not the last.
    EXPECT_EQ(batchFileName("a.xml.xml", 2), "a_batch002.xml.xml") << "the first .xml";
    // No zone guard is set here, so the expected date is today's date in the process's own local
    // zone.
    const auto t = orvane::timeutil::epochMsToLocal(orvane::timeutil::nowEpochMs());
    char date[16];
    std::snprintf(date, sizeof date, "%04d%02d%02d", t.year, t.month, t.day);
    EXPECT_EQ(base(), std::string("Cost.Submission_MF1234_") + date + ".xml");
}
