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

QString textOf(const std::optional<StoredValue>& v)
{
    return v && (v->type == ValueType::String || v->type == ValueType::ExpandString) ? v->text
                                                                                     : QString();
}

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
    CountedJobs base = before.value_or(CountedJobs{});
    if (before && *lowest) {
        const JobRef& low = **lowest;
        if (low.id < base.from && low.created > base.seenCreated && base.seenCreated > 0) {
            // Ids below the ones settled, made after them: the server starts again from 1.
            r.idsRestarted = true;
            base.from = 1;
            base.seen = 0;
            base.counted.clear();
        } else if (low.id > base.from) {
            r.gap = Gap{base.from, low.id - 1, QDateTime::currentDateTime()};
        }
    }
    const auto all = cups.jobsFrom(base.from, false);
    const auto mine = all ? cups.jobsFrom(base.from, true) : std::nullopt;
    if (!mine) {
        return unreachable(cups.error());
    }
    CountedJobs after = base.afterListing(*all, *mine, *lowest);
    after.lastGap = r.gap ? r.gap : base.lastGap;

    QList<int> fresh;
    for (const JobRef& j : *mine) {
        if (j.finished() && !base.isCounted(j.id, j.created)) {
            fresh.append(j.id);
        }
    }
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
    // In the order they finished: the printer is the last one's that printed something.
    std::sort(jobs->begin(), jobs->end(), [](const FinishedJob& a, const FinishedJob& b) {
        return std::pair(a.completed, a.id) < std::pair(b.completed, b.id);
    });
    // The same rule as on the print server: the documents' own pages where the client's CUPS
    // keeps them and its count is unsure, else what it counted (then a bound, see JobFigures).
    qint64 pages = 0, sides = 0, sheets = 0, color = 0;
    for (const FinishedJob& j : *jobs) {
        if (j.impressions <= 0) {
            continue;
        }
        const JobFigures f = figuresOf(j, cups);
        pages += f.counts.pages;
        sides += f.counts.sides;
        sheets += f.counts.sheets;
        color += f.colorPages.value_or(0);
        r.colorTold = r.colorTold && f.colorPages.has_value();
        r.exact = r.exact && f.counts.exact;
        r.printer = j.printer;
        r.mediaSize = f.mediaSize;
    }
    if (before) {
        r.jobs = int(jobs->size());
    }
    r.pages = added(0, pages);
    r.sides = added(0, sides);
    r.sheets = added(0, sheets);
    r.colorPages = added(0, color);

    if (options.dryRun || (before && fresh.isEmpty() && after == *before)) {
        readTotals(store, r);
        if (options.dryRun) { // the totals as this poll would leave them
            r.totalPages = added(r.totalPages, pages);
            r.totalSheets = added(r.totalSheets, sheets);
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
            // Everything else before pages: the watcher acts when the pages move.
            const auto add = [&](const QString& key, qint64 more) {
                batch.write(
                    kCounterKey, key,
                    StoredValue::dword(added(integerOf(batch.read(kCounterKey, key)), more)));
            };
            add(kSheets, sheets);
            add(kSides, sides);
            add(kColor, color);
            if (pages != 0) {
                batch.write(kCounterKey, kColorTold, StoredValue::dword(r.colorTold ? 1 : 0));
                batch.write(kCounterKey, kExact, StoredValue::dword(r.exact ? 1 : 0));
                batch.write(kCounterKey, kMedia, StoredValue::string(r.mediaSize));
            }
            if (!r.printer.isEmpty()) {
                batch.write(kCounterKey, kPrinter, StoredValue::string(r.printer));
            }
            batch.write(
                kCounterKey, kPages,
                StoredValue::dword(added(integerOf(batch.read(kCounterKey, kPages)), pages)));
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
