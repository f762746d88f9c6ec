#include "core/news/commentlist.h"

void TCommentList::Clear() {
    Guard guard(*this);
    Items.clear();
    Cursor = 0;
}

void TCommentList::Add(const TComment& comment) {
    Guard guard(*this);
    Items.push_back(comment);
}

std::int32_t TCommentList::GetCount() const {
    Guard guard(*this);
    return static_cast<std::int32_t>(Items.size());
}

void TCommentList::Rewind() {
    Guard guard(*this);
    Cursor = 0;
}

const TComment* TCommentList::Current() const {
    Guard guard(*this);
    return Cursor < Items.size() ? &Items[Cursor] : nullptr;
}

void TCommentList::Advance() {
    Guard guard(*this);
    if (Cursor < Items.size())
        ++Cursor;
}

const TComment& TCommentList::Item(int index) const {
    Guard guard(*this);
    return Items.at(static_cast<std::size_t>(index));
}

std::vector<TComment> TCommentList::Snapshot() const {
    Guard guard(*this);
    return std::vector<TComment>(Items.begin(), Items.end());
}
