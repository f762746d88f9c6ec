#include "core/news/commentlist.h"

void TCommentList::Clear() {
    Items.clear();
    Cursor = 0;
}

void TCommentList::Add(const TComment& comment) {
    Items.push_back(comment);
}

std::int32_t TCommentList::GetCount() const {
    return static_cast<std::int32_t>(Items.size());
}

void TCommentList::Rewind() {
    Cursor = 0;
}

const TComment* TCommentList::Current() const {
    return Cursor < Items.size() ? &Items[Cursor] : nullptr;
}

void TCommentList::Advance() {
    if (Cursor < Items.size())
        ++Cursor;
}

const TComment& TCommentList::Item(int index) const {
    return Items.at(static_cast<std::size_t>(index));
}

std::vector<TComment> TCommentList::Snapshot() const {
    return std::vector<TComment>(Items.begin(), Items.end());
}
