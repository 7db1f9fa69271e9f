// An ordered collection of records under text keys, as the record classes keep
// them: keys compare without regard to case, positions count from 1.
#pragma once

#include "platform/RuntimeError.h"

#include <cctype>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// Keeps owned items in the order they were added and finds them by key through a hash map from the
// lowercased key to the vector index. Text lookups go through Find and numeric ones through
// Position; both return a zero-based index or throw. The map must hold the current index of each
// entry, so Add extends both containers and Erase rebuilds the map. Items sit behind unique_ptr,
// so a reference to one survives adding or removing others.
template <class T> class KeyedCollection {
    struct Entry {
        std::string key;
        std::unique_ptr<T> item;
    };

public:
    // Dereferencing goes through the entry to the item, so a loop sees T and not the key. It wraps
    // a vector iterator, so an Add or Remove inside a loop can invalidate it.
    template <class It, class V> class Iterator {
    public:
        using value_type = V;
        using difference_type = std::ptrdiff_t;
        Iterator() = default;
        explicit Iterator(It it) : it_(it) {}
        V& operator*() const { return *it_->item; }
        V* operator->() const { return it_->item.get(); }
        Iterator& operator++() {
            ++it_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator old = *this;
            ++it_;
            return old;
        }
        bool operator==(const Iterator& o) const { return it_ == o.it_; }

    private:
        It it_{};
    };
    using iterator = Iterator<typename std::vector<Entry>::iterator, T>;
    using const_iterator = Iterator<typename std::vector<Entry>::const_iterator, const T>;

    size_t Count() const { return entries_.size(); }
    bool Empty() const { return entries_.empty(); }

    // Raises 457 when the key is already taken.
    T& Add(std::unique_ptr<T> item, const std::string& key) {
        std::string folded = Fold(key);
        if (index_.count(folded))
            throw RuntimeError(errnum::DuplicateKey, "Collection",
                               "This key is already associated with an element of this collection");
        // The size before push_back is the index the new entry will get: with three entries
        // stored, the fourth gets index 3.
        index_.emplace(std::move(folded), entries_.size());
        entries_.push_back(Entry{key, std::move(item)});
        return *entries_.back().item;
    }
    T& Add(T item, const std::string& key) {
        return Add(std::make_unique<T>(std::move(item)), key);
    }

    bool Contains(const std::string& key) const { return index_.count(Fold(key)) > 0; }

    // Raises 5 for a key that is not there.
    T& Item(const std::string& key) { return *entries_[Find(key)].item; }
    const T& Item(const std::string& key) const { return *entries_[Find(key)].item; }
    // Position 1 to Count(); raises 9 outside.
    T& Item(size_t position) { return *entries_[Position(position)].item; }
    const T& Item(size_t position) const { return *entries_[Position(position)].item; }
    // Gives the key in the case it was added with, not the folded form.
    const std::string& KeyAt(size_t position) const { return entries_[Position(position)].key; }

    void Remove(const std::string& key) { Erase(Find(key)); }
    void Remove(size_t position) { Erase(Position(position)); }
    void Clear() {
        entries_.clear();
        index_.clear();
    }

    iterator begin() { return iterator(entries_.begin()); }
    iterator end() { return iterator(entries_.end()); }
    const_iterator begin() const { return const_iterator(entries_.begin()); }
    const_iterator end() const { return const_iterator(entries_.end()); }

private:
    // Folds byte by byte. The cast to unsigned char is needed because tolower is undefined for
    // negative values, which bytes above 127 can be.
    static std::string Fold(const std::string& key) {
        std::string f = key;
        for (char& c : f)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return f;
    }
    size_t Find(const std::string& key) const {
        auto it = index_.find(Fold(key));
        if (it == index_.end())
            throw RuntimeError(errnum::InvalidProcedureCall, "Collection",
                               "Invalid procedure call or argument");
        return it->second;
    }
    // With three entries, positions 1 to 3 give indexes 0 to 2; 0 is refused before the
    // subtraction could wrap around.
    size_t Position(size_t position) const {
        if (position < 1 || position > entries_.size())
            throw RuntimeError(errnum::SubscriptOutOfRange, "Collection", "Subscript out of range");
        return position - 1;
    }
    // Removing an entry shifts all later ones down by one, so their stored indexes would be wrong
    // without the rebuild. The cost grows with the size of the collection.
    void Erase(size_t at) {
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(at));
        index_.clear();
        for (size_t i = 0; i < entries_.size(); ++i)
            index_.emplace(Fold(entries_[i].key), i);
    }

    std::vector<Entry> entries_;
    std::unordered_map<std::string, size_t> index_;
};
