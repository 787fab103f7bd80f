#include "engine/foundation/rstl/red_black_tree.hpp"

namespace rstl::red_black_tree {
namespace {

void RotateLeft(rb_header& header, rb_node_base* x) {
  rb_node_base* y = x->right;
  x->right = y->left;
  if (y->left) y->left->parent = x;
  y->parent = x->parent;
  if (x == header.root) header.root = y;
  else if (x == x->parent->left) x->parent->left = y;
  else x->parent->right = y;
  y->left = x;
  x->parent = y;
}

void RotateRight(rb_header& header, rb_node_base* x) {
  rb_node_base* y = x->left;
  x->left = y->right;
  if (y->right) y->right->parent = x;
  y->parent = x->parent;
  if (x == header.root) header.root = y;
  else if (x == x->parent->right) x->parent->right = y;
  else x->parent->left = y;
  y->right = x;
  x->parent = y;
}

bool IsBlack(const rb_node_base* n) { return n == nullptr || n->colour == kBlack; }

rb_node_base* Leftmost(rb_node_base* n) {
  while (n->left) n = n->left;
  return n;
}
rb_node_base* Rightmost(rb_node_base* n) {
  while (n->right) n = n->right;
  return n;
}

}  // namespace

void RebalanceAfterInsert(rb_header& header, rb_node_base* node) {
  node->colour = kRed;
  while (node != header.root && node->parent->colour == kRed) {
    rb_node_base* parent = node->parent;
    rb_node_base* grand = parent->parent;
    if (parent == grand->left) {
      rb_node_base* uncle = grand->right;
      if (uncle && uncle->colour == kRed) {
        parent->colour = kBlack;
        uncle->colour = kBlack;
        grand->colour = kRed;
        node = grand;
        continue;
      }
      if (node == parent->right) {
        node = parent;
        RotateLeft(header, node);
        parent = node->parent;
      }
      parent->colour = kBlack;
      grand->colour = kRed;
      RotateRight(header, grand);
    } else {
      rb_node_base* uncle = grand->left;
      if (uncle && uncle->colour == kRed) {
        parent->colour = kBlack;
        uncle->colour = kBlack;
        grand->colour = kRed;
        node = grand;
        continue;
      }
      if (node == parent->left) {
        node = parent;
        RotateRight(header, node);
        parent = node->parent;
      }
      parent->colour = kBlack;
      grand->colour = kRed;
      RotateLeft(header, grand);
    }
  }
  header.root->colour = kBlack;
}

rb_node_base* Erase(rb_header& header, rb_node_base* z) {
  rb_node_base* y = z;
  rb_node_base* x = nullptr;
  rb_node_base* xParent = nullptr;
  if (z->left == nullptr) {
    x = z->right;
  } else if (z->right == nullptr) {
    x = z->left;
  } else {
    y = Leftmost(z->right);
    x = y->right;
  }
  std::uint32_t removedColour;
  if (y != z) {
    // The successor y takes z's place; the two exchange colours.
    z->left->parent = y;
    y->left = z->left;
    if (y != z->right) {
      xParent = y->parent;
      if (x) x->parent = y->parent;
      y->parent->left = x;
      y->right = z->right;
      z->right->parent = y;
    } else {
      xParent = y;
    }
    if (header.root == z) header.root = y;
    else if (z->parent->left == z) z->parent->left = y;
    else z->parent->right = y;
    y->parent = z->parent;
    removedColour = y->colour;
    y->colour = z->colour;
  } else {
    xParent = z->parent;
    if (x) x->parent = z->parent;
    if (header.root == z) header.root = x;
    else if (z->parent->left == z) z->parent->left = x;
    else z->parent->right = x;
    if (header.leftmost == z) header.leftmost = z->right == nullptr ? z->parent : Leftmost(x);
    if (header.rightmost == z) header.rightmost = z->left == nullptr ? z->parent : Rightmost(x);
    removedColour = z->colour;
  }
  if (removedColour != kRed) {
    while (x != header.root && IsBlack(x)) {
      if (x == xParent->left) {
        rb_node_base* w = xParent->right;
        if (w->colour == kRed) {
          w->colour = kBlack;
          xParent->colour = kRed;
          RotateLeft(header, xParent);
          w = xParent->right;
        }
        if (IsBlack(w->left) && IsBlack(w->right)) {
          w->colour = kRed;
          x = xParent;
          xParent = xParent->parent;
        } else {
          if (IsBlack(w->right)) {
            w->left->colour = kBlack;
            w->colour = kRed;
            RotateRight(header, w);
            w = xParent->right;
          }
          w->colour = xParent->colour;
          xParent->colour = kBlack;
          if (w->right) w->right->colour = kBlack;
          RotateLeft(header, xParent);
          break;
        }
      } else {
        rb_node_base* w = xParent->left;
        if (w->colour == kRed) {
          w->colour = kBlack;
          xParent->colour = kRed;
          RotateRight(header, xParent);
          w = xParent->left;
        }
        if (IsBlack(w->right) && IsBlack(w->left)) {
          w->colour = kRed;
          x = xParent;
          xParent = xParent->parent;
        } else {
          if (IsBlack(w->left)) {
            w->right->colour = kBlack;
            w->colour = kRed;
            RotateLeft(header, w);
            w = xParent->left;
          }
          w->colour = xParent->colour;
          xParent->colour = kBlack;
          if (w->left) w->left->colour = kBlack;
          RotateRight(header, xParent);
          break;
        }
      }
    }
    if (x) x->colour = kBlack;
  }
  z->left = z->right = z->parent = nullptr;
  return z;
}

rb_node_base* Next(const rb_header& header, rb_node_base* node) {
  if (node == nullptr) return header.leftmost;
  if (node->right) return Leftmost(node->right);
  rb_node_base* parent = node->parent;
  while (parent && node == parent->right) {
    node = parent;
    parent = parent->parent;
  }
  return parent;
}

}  // namespace rstl::red_black_tree
