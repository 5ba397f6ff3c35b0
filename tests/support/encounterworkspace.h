#pragma once
// A workspace for the Encounters screen tests: a shell context on a fresh
// store, claims imported through the real claim import, and final cost
// centres. Header-only: only the desktop tests, which link the whole core,
// include it.

#include "claims/claimformats.h"
#include "claims/claimimport.h"
#include "shell/shellcontext.h"
#include "store/records/ledgerrecords.h"
#include "store/workspaces.h"
#include "support/claimfiles.h"
#include "support/tempdir.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace orvane::testing {

struct EncounterWorkspace {
    TempDir dir;
    desktop::ShellContext ctx{store::Store::openInDir(dir.path())};
    std::string ws;
    int files = 0;

    EncounterWorkspace() {
        ctx.appState().initialize();
        auto created = ctx.appState().createWorkspace("Al Noor", "", "MF1", "hospital");
        ctx.appState().loadWorkspaces();
        ws = ctx.appState().activeWorkspace()->id;
    }

    // Imports one claim file of these claims (each with its own patient and
    // clinician as given; all on 01/02/2024).
    void importClaims(const std::vector<ClaimSpec>& claims) {
        std::string body;
        for (const auto& c : claims) body += claimXml(c);
        const auto path = dir.path() / ("claims" + std::to_string(++files) + ".xml");
        writeBytes(path, submission(body));
        orvane::claims::ImportOptions options;
        options.workspaceId = ws;
        auto r = orvane::claims::importClaimFiles(ctx.store(), {orvane::claims::ClaimFile::fromPath(path)}, options);
        if (!r || r->claimsImported != static_cast<std::int64_t>(claims.size()))
            throw std::runtime_error("claim import failed in the fixture");
    }

    void addFinalCostCenter(const std::string& code, const std::string& name, const std::string& bucket) {
        store::CostCenter cc;
        cc.id = "cc-" + code;
        cc.workspaceId = ws;
        cc.code = code;
        cc.name = name;
        cc.type = "final";
        cc.bucket = bucket;
        ctx.store().putRecord(cc);
    }

    // The workflow state as the screens see it once it has been recomputed.
    void settle() { ctx.refreshWorkflowStateNow(); }
};

}  // namespace orvane::testing
