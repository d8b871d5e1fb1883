#pragma once
#include "core/rut_record.h"
#include "lab/archive_record.h"
#include "lab/evaluation.h"

#include <QString>
#include <optional>
#include <vector>

// An evaluation as it was saved: its number (PJ-2026-0001, from the id the database gave it), who saved it,
// where and when, and everything its report printed, so a reprint gives the same page whatever has been
// corrected in the archive since.
struct SavedEvaluation {
    qint64 id = 0;
    QString number;
    QString savedAt; // ISO 8601 UTC
    QString host, user;
    QString reportDate; // the date the report prints, as it printed it
    std::optional<double> requirement; // the minimum dynamic stability the mixture must meet, when one was given
    QString requirementText;           // the report's line on it (符合 / 不符合 / why none), empty when none
    evaluation::Evaluation result;
    std::vector<SpecimenRow> specimens; // as at saving (no path, C2 correction note or superseded mark)
    ReportHeader header;
};
