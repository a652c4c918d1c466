#include "shared/cupscounter/CupsCounter.h"

#include "platform/SettingsStore.h"
#include "shared/Settings.h"
#include "shared/cupscounter/CupsJobs.h"
#include "shared/cupscounter/JobFigures.h"

#include <algorithm>
#include <limits>

namespace qmk::cupscounter {

namespace {

const QString kPages = settings::PagesPrinted.key();
const QString kSheets = settings::SheetsPrinted.key();
const QString kPrinter = settings::PrinterName.key();
const QString kCounted = settings::CountedJobs.key();
const QString kSides = settings::SidesPrinted.key();
const QString kColor = settings::ColorPagesPrinted.key();
const QString kColorTold = settings::ColorTold.key();
const QString kExact = settings::PagesExact.key();
const QString kMedia = settings::MediaSize.key();

qint32 integerOf(const std::optional<StoredValue>& v)
{
    return v && v->type == ValueType::DWord ? v->number : 0;
}

// Accepts an expandable string too, unlike the string reads of TdmRegistryCtl.
QString textOf(const std::optional<StoredValue>& v)
{
    return v && (v->type == ValueType::String || v->type == ValueType::ExpandString) ? v->text
                                                                                     : QString();
}

// Adds in 64 bits and stops at the limits: 2147483640 plus 20 gives 2147483647 instead of wrapping
// round.
qint32 added(qint32 total, qint64 more)
{
    return qint32(std::clamp<qint64>(qint64(total) + more, std::numeric_limits<qint32>::min(),
                                     std::numeric_limits<qint32>::max()));
}

void readTotals(const SettingsStore& store, PollResult& r)
{
    r.totalPages = integerOf(store.read(kCounterKey, kPages));
    r.totalSheets = integerOf(store.read(kCounterKey, kSheets));
    r.totalPrinter = textOf(store.read(kCounterKey, kPrinter));
}

PollResult unreachable(const QString& error)
{
    PollResult r;
    r.outcome = PollResult::Outcome::Unreachable;
    r.error = error;
    return r;
}

// The jobs settled before this poll, as the lowest job in the history leaves them: ids below the
// ones settled but made after them mean the server counts from 1 again (a lost spool); a lowest
// id above them, jobs that left the history unseen (a gap, noticed in r).
CountedJobs settledBase(const std::optional<CountedJobs>& before,
                        const std::optional<JobRef>& lowest, PollResult& r)
{
    CountedJobs base = before.value_or(CountedJobs{});
    if (!before || !lowest) {
        return base;
    }
    if (lowest->id < base.from && lowest->created > base.seenCreated && base.seenCreated > 0) {
        r.idsRestarted = true;
        base.from = 1;
        base.seen = 0;
        base.counted.clear();
    } else if (lowest->id > base.from) {
        r.gap = Gap{base.from, lowest->id - 1, QDateTime::currentDateTime()};
    }
    return base;
}

// The finished jobs of the user's listing not counted yet.
QList<int> freshJobs(const QList<JobRef>& mine, const CountedJobs& base)
{
    QList<int> fresh;
    for (const JobRef& j : mine) {
        if (j.finished() && !base.isCounted(j.id, j.created)) {
            fresh.append(j.id);
        }
    }
    return fresh;
}

struct Counted {
    qint64 pages = 0, sides = 0, sheets = 0, color = 0;
};

// The jobs' figures by the print server's rule: the documents' own pages where the client's CUPS
// keeps them and its count is unsure, else what it counted (then a bound, see JobFigures). In
// the order they finished, so that the printer and paper are the last job's that printed.
Counted countJobs(QList<FinishedJob>& jobs, CupsJobs& cups, PollResult& r)
{
    std::sort(jobs.begin(), jobs.end(), [](const FinishedJob& a, const FinishedJob& b) {
        return std::pair(a.completed, a.id) < std::pair(b.completed, b.id);
    });
    Counted c;
    for (const FinishedJob& j : jobs) {
        if (j.impressions <= 0) {
            continue;
        }
        const JobFigures f = figuresOf(j, cups);
        c.pages += f.counts.pages;
        c.sides += f.counts.sides;
        c.sheets += f.counts.sheets;
        c.color += f.colorPages.value_or(0);
        r.colorTold = r.colorTold && f.colorPages.has_value();
        r.exact = r.exact && f.counts.exact;
        r.printer = j.printer;
        r.mediaSize = f.mediaSize;
    }
    r.pages = added(0, c.pages);
    r.sides = added(0, c.sides);
    r.sheets = added(0, c.sheets);
    r.colorPages = added(0, c.color);
    return c;
}

// Adds the counted jobs to the totals, everything else before the pages: the watcher acts when
// the pages move.
void writeTotals(SettingsBatch& batch, const Counted& c, const PollResult& r)
{
    const auto add = [&](const QString& key, qint64 more) {
        batch.write(kCounterKey, key,
                    StoredValue::dword(added(integerOf(batch.read(kCounterKey, key)), more)));
    };
    add(kSheets, c.sheets);
    add(kSides, c.sides);
    add(kColor, c.color);
    if (c.pages != 0) {
        batch.write(kCounterKey, kColorTold, StoredValue::dword(r.colorTold ? 1 : 0));
        batch.write(kCounterKey, kExact, StoredValue::dword(r.exact ? 1 : 0));
        batch.write(kCounterKey, kMedia, StoredValue::string(r.mediaSize));
    }
    if (!r.printer.isEmpty()) {
        batch.write(kCounterKey, kPrinter, StoredValue::string(r.printer));
    }
    add(kPages, c.pages);
}

} // namespace

CupsCounter::CupsCounter(QString user)
    : m_user(user.isEmpty() ? CupsJobs::defaultUser() : std::move(user))
{}

PollResult CupsCounter::poll(const Options& options)
{
    SettingsStore store = SettingsStore::forRoot(Root::User);
    const QString storedText = textOf(store.read(kCounterKey, kCounted));
    const std::optional<CountedJobs> before = CountedJobs::fromText(storedText);

    CupsJobs cups(m_user);
    const auto lowest = cups.lowestJob();
    if (!lowest) {
        return unreachable(cups.error());
    }
    PollResult r;
    const CountedJobs base = settledBase(before, *lowest, r);
    const auto all = cups.jobsFrom(base.from, false);
    const auto mine = all ? cups.jobsFrom(base.from, true) : std::nullopt;
    if (!mine) {
        return unreachable(cups.error());
    }
    CountedJobs after = base.afterListing(*all, *mine, *lowest);
    after.lastGap = r.gap ? r.gap : base.lastGap;

    QList<int> fresh = freshJobs(*mine, base);
    if (!before) {
        r.outcome = PollResult::Outcome::Adopted;
        r.jobs = int(fresh.size());
        fresh.clear();
    } else {
        r.outcome = PollResult::Outcome::Counted;
    }
    auto jobs = cups.finishedJobs(fresh);
    if (!jobs) {
        return unreachable(cups.error());
    }
    const Counted counted = countJobs(*jobs, cups, r);
    if (before) {
        r.jobs = int(jobs->size());
    }

    if (options.dryRun || (before && fresh.isEmpty() && after == *before)) {
        readTotals(store, r);
        if (options.dryRun) { // the totals as this poll would leave them
            r.totalPages = added(r.totalPages, counted.pages);
            r.totalSheets = added(r.totalSheets, counted.sheets);
            r.totalPrinter = r.printer.isEmpty() ? r.totalPrinter : r.printer;
        }
        return r;
    }
    const bool written = store.update([&](SettingsBatch& batch) {
        // Another poll that counted in the meantime wins; this one counts again next time.
        if (textOf(batch.read(kCounterKey, kCounted)) != storedText) {
            return false;
        }
        if (!fresh.isEmpty()) {
            writeTotals(batch, counted, r);
        }
        if (options.insideWrite) {
            options.insideWrite();
        }
        return batch.write(kCounterKey, kCounted, StoredValue::string(after.toText()));
    });
    if (!written) {
        r.outcome = PollResult::Outcome::NotWritten;
        r.error = QStringLiteral("the user store %1 was not written").arg(store.file());
    }
    readTotals(store, r);
    return r;
}

std::optional<Gap> lastGap()
{
    const auto v = SettingsStore::forRoot(Root::User).read(kCounterKey, kCounted);
    const auto state = CountedJobs::fromText(textOf(v));
    return state ? state->lastGap : std::nullopt;
}

} // namespace qmk::cupscounter
