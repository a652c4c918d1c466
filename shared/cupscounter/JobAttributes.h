#pragma once
// Inside the counter: the Get-Jobs requests and reading a job's attributes from an answer.

#include "shared/cupscounter/CupsJobs.h"

#include <cups/cups.h>
#include <functional>
#include <span>

namespace qmk::cupscounter {

// The attributes of a short listing (which cupsd answers without limit) and of one with the
// figures and options of each job.
std::span<const char* const> listedAttributes();
std::span<const char* const> printedJobAttributes();

// A Get-Jobs request for every queue under the user's name.
Ipp getJobsRequest(const QString& user);
void requestAttributes(ipp_t* request, std::span<const char* const> names);

int integerOf(ipp_attribute_t* attr, int fallback = 0);
QString textOf(ipp_attribute_t* attr);

// Calls each(job) for every job group of a response; absent attributes keep their defaults.
void forEachJob(ipp_t* response, const std::function<void(const FinishedJob&)>& each);

} // namespace qmk::cupscounter
