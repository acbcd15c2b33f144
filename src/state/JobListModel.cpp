/*
 * Shows the download queue's jobs as rows of a flat list model for the views. The queue's insert,
 * remove, move and reset signals become the matching begin/end row calls. Detail and state changes
 * redraw their row at once. Progress changes are gathered in a set of dirty jobs and sent by a
 * single-shot timer, in runs of neighbouring rows. That set holds job pointers, so rows about to
 * go away are dropped from it before they leave.
 */
#include "JobListModel.h"

#include "DownloadQueue.h"
#include "Job.h"

#include <algorithm>

namespace {
// The status line appears among both the state and the progress roles, since it is redrawn when
// either group changes.
const QList<int> detailRoles{Qt::DisplayRole, JobListModel::TitleRole, JobListModel::ChannelRole,
                             JobListModel::ThumbnailURLRole, JobListModel::OutputPathRole};
const QList<int> stateRoles{JobListModel::StateRole, JobListModel::FailureRole, JobListModel::StatusLineRole};
const QList<int> progressRoles{JobListModel::FractionRole,   JobListModel::BytesDoneRole,
                               JobListModel::BytesTotalRole, JobListModel::SpeedRole,
                               JobListModel::EtaRole,        JobListModel::StatusLineRole};
} // namespace

JobListModel::JobListModel(DownloadQueue* queue, QObject* parent)
    : QAbstractListModel(parent), m_queue(queue) {
    // Single-shot, and started only when idle, so a burst of progress events costs one flush per
    // interval rather than one per event.
    m_flush.setSingleShot(true);
    m_flush.setInterval(defaultFlushIntervalMs);
    connect(&m_flush, &QTimer::timeout, this, &JobListModel::flushProgress);

    connect(queue, &DownloadQueue::jobsAboutToBeInserted, this,
            [this](int first, int last) { beginInsertRows({}, first, last); });
    connect(queue, &DownloadQueue::jobsInserted, this, [this] { endInsertRows(); });
    // Pending progress is dropped while the rows still resolve to their jobs; after the removal
    // the same row numbers would name other jobs.
    connect(queue, &DownloadQueue::jobsAboutToBeRemoved, this, [this](int first, int last) {
        dropPending(first, last);
        beginRemoveRows({}, first, last);
    });
    connect(queue, &DownloadQueue::jobsRemoved, this, [this] { endRemoveRows(); });
    connect(queue, &DownloadQueue::jobAboutToBeMoved, this, [this](int from, int to) {
        // Qt counts the destination before the move: moving down lands before row to + 1.
        beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    });
    connect(queue, &DownloadQueue::jobMoved, this, [this] { endMoveRows(); });
    // Runs before the reset ends, so rowCount() is still the old count; with no rows,
    // dropPending(0, -1) does nothing.
    connect(queue, &DownloadQueue::jobsAboutToBeReset, this, [this] {
        beginResetModel();
        dropPending(0, rowCount() - 1);
    });
    connect(queue, &DownloadQueue::jobsReset, this, [this] { endResetModel(); });
    // Status lines are texts of the current language.
    connect(queue, &DownloadQueue::textsChanged, this, [this] {
        // index(0) does not exist in an empty model, so nothing is signalled then.
        if (rowCount() > 0)
            Q_EMIT dataChanged(index(0), index(rowCount() - 1), {StatusLineRole});
    });
    // The state relays every change of its jobs; a job that is not a row (the current download) is
    // passed over.
    connect(queue, &DownloadQueue::jobDetailsChanged, this,
            [this](Job* job) { rowChanged(job, detailRoles); });
    connect(queue, &DownloadQueue::jobStateChanged, this, [this](Job* job) { rowChanged(job, stateRoles); });
    connect(queue, &DownloadQueue::jobProgressChanged, this, &JobListModel::progressArrived);
}

int JobListModel::rowCount(const QModelIndex& parent) const {
    // Only the invisible root has children; a valid parent gets 0, which keeps the list flat.
    return parent.isValid() ? 0 : int(m_queue->jobs().size());
}

Job* JobListModel::jobAt(int row) const {
    const auto& jobs = m_queue->jobs();
    // A row out of range gives null, which data() turns into an empty QVariant.
    return row >= 0 && row < int(jobs.size()) ? jobs[row].get() : nullptr;
}

QVariant JobListModel::data(const QModelIndex& index, int role) const {
    // Only top-level indices name a job; any other index reads as empty.
    const Job* job = index.isValid() && !index.parent().isValid() ? jobAt(index.row()) : nullptr;
    if (!job)
        return {};
    switch (role) {
    case JobRole:
        return QVariant::fromValue(const_cast<Job*>(job));
    case Qt::DisplayRole:
    case TitleRole:
        return job->title();
    case ChannelRole:
        return job->channel();
    case URLRole:
        return job->url();
    case ThumbnailURLRole:
        return job->thumbnailURL().value_or(QString());
    case OutputPathRole:
        return job->outputPath().value_or(QString());
    case StateRole:
        return job->stateKind();
    case FailureRole:
        // Empty unless the job failed; reason() prefers the text key, in the current language,
        // over the stored message.
        return job->state().kind == Job::State::Failed ? job->state().reason() : QString();
    case StatusLineRole:
        return job->statusLine();
    case FractionRole:
        return job->fraction();
    case BytesDoneRole:
        return job->bytesDone();
    case BytesTotalRole:
        return job->bytesTotal();
    case SpeedRole:
        return job->speedBytesPerSecond();
    case EtaRole:
        return job->etaSeconds();
    default:
        return {};
    }
}

QHash<int, QByteArray> JobListModel::roleNames() const {
    // Starts from the base class's names so the default roles keep theirs.
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert({{JobRole, "job"},
                  {TitleRole, "title"},
                  {ChannelRole, "channel"},
                  {URLRole, "url"},
                  {ThumbnailURLRole, "thumbnailURL"},
                  {OutputPathRole, "outputPath"},
                  {StateRole, "state"},
                  {FailureRole, "failure"},
                  {StatusLineRole, "statusLine"},
                  {FractionRole, "fraction"},
                  {BytesDoneRole, "bytesDone"},
                  {BytesTotalRole, "bytesTotal"},
                  {SpeedRole, "speed"},
                  {EtaRole, "eta"}});
    return names;
}

void JobListModel::dropPending(int first, int last) {
    for (int row = first; row <= last; ++row)
        m_progressDirty.remove(jobAt(row));
}

// jobRow is negative for a job that is not a row, such as the current download, and then nothing
// is emitted.
void JobListModel::rowChanged(Job* job, const QList<int>& roles) {
    const int row = m_queue->jobRow(job);
    if (row >= 0)
        Q_EMIT dataChanged(index(row), index(row), roles);
}

void JobListModel::progressArrived(Job* job) {
    // The current download is skipped only when it is not also a row; any other job is marked, and
    // one without a row is simply not found at the flush.
    if (job == m_queue->currentDownload().get() && m_queue->jobRow(job) < 0)
        return;
    m_progressDirty.insert(job);
    if (!m_flush.isActive())
        m_flush.start();
}

void JobListModel::flushProgress() {
    // Rows are looked up once per flush, in one pass, and signalled in runs of neighbours.
    QList<int> rows;
    rows.reserve(m_progressDirty.size());
    const auto& jobs = m_queue->jobs();
    // The scan stops once every dirty job has been found; if a dirty job has no row, it runs to
    // the end.
    for (int row = 0; row < int(jobs.size()) && rows.size() < m_progressDirty.size(); ++row) {
        if (m_progressDirty.contains(jobs[row].get()))
            rows.append(row);
    }
    m_progressDirty.clear();
    // Groups consecutive rows: dirty rows 2, 3, 4 and 7 give dataChanged for 2..4 and for 7..7.
    for (qsizetype i = 0; i < rows.size();) {
        qsizetype j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
            ++j;
        Q_EMIT dataChanged(index(rows[i]), index(rows[j]), progressRoles);
        i = j + 1;
    }
}
