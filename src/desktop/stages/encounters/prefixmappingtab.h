#pragma once
// The Encounters tab "2. Prefix Mapping": the known clinicians grouped by
// licence prefix, a specialty (and sub-specialty) chosen per prefix, and
// "Apply & Continue", which maps every unmapped clinician of each chosen group.
// The choices live as long as the screen.

#include "claims/clinicianmappings.h"
#include "stages/encounters/encounterstab.h"

#include <map>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace orvane::desktop {

class ListPicker;

class PrefixMappingTab : public EncountersTab {
    Q_OBJECT
public:
    PrefixMappingTab(EncountersScreen& screen, ShellContext& ctx, QWidget* parent = nullptr);

    void reload() override;
    bool busy() const override { return m_loading || m_applying; }

    // ------------------------------------------------------------ state (tests)
    const std::vector<claims::PrefixGroup>& groups() const { return m_groups; }
    // The chosen specialty and sub-specialty of a prefix (empty when none).
    claims::PrefixChoice choice(const QString& prefix) const;
    void setChoice(const QString& prefix, const QString& specialty, const QString& subSpecialty = {});
    // Unmapped clinicians of a group, and of all groups.
    std::int64_t unmappedIn(const claims::PrefixGroup& group) const;
    std::int64_t unmappedTotal() const;
    // Groups that still have unmapped clinicians.
    std::int64_t groupsNeedingConfiguration() const;
    // "Ready", "Mapped" or "Set specialty".
    QString groupState(const QString& prefix) const;
    void showState(QLabel* label, const QString& prefix) const;
    QPushButton* applyButton() const { return m_apply; }
    void apply();

signals:
    // Mappings were written (the screen reloads its figures and opens tab 3).
    void mappingsApplied(qint64 mapped);

private:
    void render();
    QWidget* groupRow(const claims::PrefixGroup& group, QWidget* parent);
    void refreshApplyButton();

    std::vector<claims::KnownClinician> m_clinicians;
    std::map<std::string, bool> m_mapped;  // clinician id -> mapped
    std::vector<claims::PrefixGroup> m_groups;
    std::map<std::string, claims::PrefixChoice> m_choices;
    bool m_loading = false;
    bool m_applying = false;
    QVBoxLayout* m_body;
    QWidget* m_content = nullptr;
    QLabel* m_badge = nullptr;
    QPushButton* m_apply = nullptr;
    std::map<std::string, QLabel*> m_stateLabels;
};

}  // namespace orvane::desktop
