/*
 * Keeps the sections as a tree of owned nodes under a hidden root and presents it to Qt views. A
 * model index carries a pointer to its node, and an invalid index stands for the root, so
 * top-level sections need no special path. Rows come in through load, are edited by append, remove
 * and setData, and go out again through rows() with parent, level and full name worked out from
 * the tree's shape.
 */
#include "console/core/SectionTreeModel.h"

#include <QHash>
#include <algorithm>

namespace qmk::console {

// A node owns its children; parent is a plain back pointer, null in the root alone. Nodes are held
// by pointer so that their addresses, which the indexes store, survive growth of the vector.
struct SectionTreeModel::Node {
    int id = 0;
    QString name;
    Node* parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;

    // Searches the siblings, so the cost grows with their number. Must not be called on the root,
    // which has no parent.
    int row() const
    {
        const auto& siblings = parent->children;
        const auto it = std::find_if(siblings.begin(), siblings.end(),
                                     [this](const auto& child) { return child.get() == this; });
        return int(it - siblings.begin());
    }
};

namespace {

// Visits parents before children and leaves out the starting node. The type is a template
// parameter because Node is private to the model and cannot be named here.
template <typename T, typename F> void walk(const T& node, const F& visit)
{
    for (const auto& child : node.children) {
        visit(*child);
        walk(*child, visit);
    }
}

} // namespace

SectionTreeModel::SectionTreeModel(QObject* parent)
    : QAbstractItemModel(parent), m_root(std::make_unique<Node>())
{}

// Defined here because destroying m_root needs the complete Node.
SectionTreeModel::~SectionTreeModel() = default;

int SectionTreeModel::load(const QList<SectionRow>& rows)
{
    beginResetModel();
    m_root->children.clear();
    int maxId = 0;
    Node* previous = nullptr;
    QHash<int, Node*> loaded; // SectionIDs are keys: the first node with an ID is the only one
    for (const SectionRow& row : rows) {
        if (row.parent == kDeletedParent) {
            continue;
        }
        Node* parent = m_root.get();
        if (row.parent != 0) {
            // A parent is found only if its row came earlier. After row 1 at the top, a row 4
            // whose parent 9 is not loaded goes under node 1.
            parent = loaded.value(row.parent, previous ? previous : m_root.get());
        }
        previous = addNode(parent, row.name, row.id);
        loaded.insert(row.id, previous);
        maxId = std::max(maxId, row.id);
    }
    endResetModel();
    return maxId;
}

// Sends no model signals; load and append wrap it in theirs.
SectionTreeModel::Node* SectionTreeModel::addNode(Node* parent, const QString& name, int id)
{
    auto node = std::make_unique<Node>();
    node->id = id;
    node->name = name;
    node->parent = parent;
    parent->children.push_back(std::move(node));
    return parent->children.back().get();
}

QModelIndex SectionTreeModel::append(const QModelIndex& parent, const QString& name, int id)
{
    Node* p = parent.isValid() ? nodeOf(parent) : m_root.get();
    const int row = int(p->children.size());
    beginInsertRows(parent, row, row);
    Node* node = addNode(p, name, id);
    endInsertRows();
    return indexOf(node);
}

void SectionTreeModel::remove(const QModelIndex& index)
{
    if (!index.isValid()) {
        return;
    }
    Node* p = nodeOf(index)->parent;
    // The parent index and row are worked out while the node still exists; the erase then destroys
    // it with its whole subtree.
    beginRemoveRows(index.parent(), index.row(), index.row());
    p->children.erase(p->children.begin() + index.row());
    endRemoveRows();
}

int SectionTreeModel::sectionId(const QModelIndex& index) const
{
    return index.isValid() ? nodeOf(index)->id : 0;
}

QString SectionTreeModel::path(const QModelIndex& index, const QString& separator) const
{
    if (!index.isValid()) {
        return {};
    }
    return pathOf(nodeOf(index), separator);
}

QString SectionTreeModel::pathOf(const Node* node, const QString& separator) const
{
    QString text = node->name;
    // Stops below the root, whose name is no part of a path. For C under B under A the text grows
    // from C to B C to A B C, with the separator between.
    for (node = node->parent; node != m_root.get(); node = node->parent) {
        text = node->name + separator + text;
    }
    return text;
}

QList<SectionRow> SectionTreeModel::rows() const
{
    QList<SectionRow> out;
    walk(*m_root, [&](const Node& node) {
        // Counts the node and its ancestors below the root: a top-level section gets 1, its
        // grandchild 3.
        int level = 1;
        for (const Node* a = node.parent; a != m_root.get(); a = a->parent) {
            ++level;
        }
        const int parentId = node.parent == m_root.get() ? 0 : node.parent->id;
        out.append({node.id, node.name, parentId, level, pathOf(&node, QStringLiteral(" "))});
    });
    return out;
}

QModelIndex SectionTreeModel::find(int id) const
{
    Node* found = nullptr;
    walk(*m_root, [&](Node& node) {
        // walk cannot stop early, so the test on found keeps the first match.
        if (!found && node.id == id) {
            found = &node;
        }
    });
    return indexOf(found ? found : m_root.get());
}

// A valid index must come from this model and its node must still exist, as the pointer is used
// unchecked.
SectionTreeModel::Node* SectionTreeModel::nodeOf(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : m_root.get();
}

QModelIndex SectionTreeModel::indexOf(Node* node) const
{
    return node == m_root.get() ? QModelIndex() : createIndex(node->row(), 0, node);
}

QModelIndex SectionTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    const Node* p = nodeOf(parent);
    if (column != 0 || row < 0 || row >= int(p->children.size())) {
        return {};
    }
    return createIndex(row, 0, p->children[size_t(row)].get());
}

// The root never has a valid index, so the parent here is never null.
QModelIndex SectionTreeModel::parent(const QModelIndex& index) const
{
    return index.isValid() ? indexOf(nodeOf(index)->parent) : QModelIndex();
}

int SectionTreeModel::rowCount(const QModelIndex& parent) const
{
    // By Qt's convention only column 0 has children.
    if (parent.column() > 0) {
        return 0;
    }
    return int(nodeOf(parent)->children.size());
}

int SectionTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant SectionTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) {
        return {};
    }
    const Node* node = nodeOf(index);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return node->name;
    case Qt::UserRole:
        return node->id;
    default:
        return {};
    }
}

bool SectionTreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || !m_editable) {
        return false;
    }
    nodeOf(index)->name = value.toString();
    // Both roles are reported because both show the name.
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

Qt::ItemFlags SectionTreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (m_editable) {
        f |= Qt::ItemIsEditable;
    }
    return f;
}

} // namespace qmk::console
