// Range-for over the linked lists of the host.
#pragma once

namespace support {

template <class Node>
const Node* next_member(const Node* node) {
  return node->next;
}

// Yields `View(*node)` for `first` and each node that `Next` leads to.
template <class Node, auto Next = next_member<Node>, class View = const Node&>
class chain {
 public:
  struct iterator {
    const Node* node;

    View operator*() const { return View(*node); }
    void operator++() { node = Next(node); }
    bool operator==(const iterator&) const = default;
  };

  explicit chain(const Node* first) : first_(first) {}

  iterator begin() const { return {first_}; }
  iterator end() const { return {nullptr}; }

 private:
  const Node* first_;
};

}  // namespace support
