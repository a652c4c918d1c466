#pragma once
// The section tree as the dialogs show and edit it: each node is one section, its text the
// section's name and its data (Qt::UserRole) the SectionID.

#include "console/core/SectionTree.h"

#include <QAbstractItemModel>
#include <memory>
#include <vector>

namespace qmk::console {

class SectionTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit SectionTreeModel(QObject* parent = nullptr);
    ~SectionTreeModel() override;

    // Whether the names can be edited in place.
    void setEditable(bool editable) { m_editable = editable; }

    // Builds the tree from rows taken in order. Deleted rows are skipped. A top-level row (parent
    // 0) is appended at the top; any other row as the last child of the node with its parent's
    // SectionID, and when there is none, of the node added just before it (at the top when it is
    // the first). Returns the largest SectionID loaded (0 for none).
    int load(const QList<SectionRow>& rows);

    // Appends a node as the last child of parent (an invalid parent: at the top).
    QModelIndex append(const QModelIndex& parent, const QString& name, int id);
    // Removes a node and every node below it.
    void remove(const QModelIndex& index);

    int sectionId(const QModelIndex& index) const;
    // The names from the top-level ancestor down to the node, joined by separator; empty for an
    // invalid index.
    QString path(const QModelIndex& index, const QString& separator) const;
    // Every node in tree order, each parent before its children, with its parent's SectionID (0
    // at the top), level (1 at the top) and full name (the path joined by blanks).
    QList<SectionRow> rows() const;
    // The first node whose SectionID is id, in tree order; invalid when there is none.
    QModelIndex find(int id) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Node;
    Node* nodeOf(const QModelIndex& index) const;
    QModelIndex indexOf(Node* node) const;
    Node* addNode(Node* parent, const QString& name, int id);
    QString pathOf(const Node* node, const QString& separator) const;

    std::unique_ptr<Node> m_root;
    bool m_editable = false;
};

} // namespace qmk::console
