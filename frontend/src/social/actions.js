// The social actions: each turns a choice in the social workspace into one
// document command, then opens the right slide, selects and tells the user.
import {
  MAX_SLIDES, SOCIAL_PRESETS, addCollagePost, addPhotoPosts, addPost, addSlide, applyCellLayout, changeCollageLayout,
  connectPost, deletePosts, derivePosts, duplicatePost, findSocialPreset, movePost, moveSlide, readPostRecord, removeSlide,
  resizePost, setCarousel,
} from '../document/commands/social.js';
import { cellLayoutBoxes, collageLayouts, postSizeProblem } from './layouts.js';
import { socialTextsFor, fillSocial } from './texts.js';

/** The preset a size is shown as: the given one when the size matches, else the first preset of that size. */
export function presetOfSize(width, height, presetId) {
  const given = findSocialPreset(presetId);
  if (given && given.width === width && given.height === height) return given;
  return SOCIAL_PRESETS.find((p) => p.width === width && p.height === height) ?? null;
}

/** A size's name: its preset's label in the locale, else "Custom size". */
export function sizeName(width, height, presetId, locale) {
  const p = presetOfSize(width, height, presetId);
  if (!p) return socialTextsFor(locale).customSize;
  return locale === 'en' ? p.label : p.labelVi;
}

/** A collage layout's label: "Facebook {n} photos" or "Instagram grid {r} row(s)". */
export function collageLabel(layoutId, locale) {
  const t = socialTextsFor(locale);
  const l = collageLayouts.get(layoutId);
  if (!l) return layoutId;
  if (l.platform === 'facebook') return fillSocial(t.facebookPhotos, { n: l.photoCount });
  return fillSocial(t.instagramGrid, { r: l.rows, rows: l.rows === 1 ? 'row' : 'rows' });
}

/** The parts of a post's artboard: its pieces, the slides of a connected carousel, or the whole. */
export function postParts(spread) {
  const record = readPostRecord(spread);
  if (record.pieces) return record.pieces;
  const n = record.connected ? record.slides : 1;
  return Array.from({ length: n }, (_, i) => {
    const x0 = Math.round((spread.widthPx * i) / n);
    const x1 = Math.round((spread.widthPx * (i + 1)) / n);
    return { x: x0, y: 0, width: x1 - x0, height: spread.heightPx };
  });
}

export function createSocialActions({ documentStore, workspace, social, notify, locale = () => 'vi' }) {
  const t = () => socialTextsFor(locale());
  const doc = () => documentStore.getState().document;
  const posts = () => derivePosts(doc());

  function run(build) {
    let result = null;
    try {
      documentStore.getState().execute((d) => {
        result = build(d);
        return result;
      });
      return result ?? {};
    } catch (error) {
      notify.reportError(error);
      return null;
    }
  }

  const postOfSpread = (spreadId) => posts().find((p) => p.spreads.some((s) => s.id === spreadId)) ?? null;
  const postById = (postId) => posts().find((p) => p.postId === postId) ?? null;

  function openSlide(postId, index = 0) {
    const post = postById(postId);
    if (!post) return false;
    const i = Math.min(Math.max(0, index), post.slideCount - 1);
    const spread = post.connected ? post.spreads[0] : (post.spreads[i] ?? post.spreads[0]);
    workspace.getState().openSpread(spread.id);
    social.getState().setConnectedSlide(postId, i);
    social.setState({ lastSocialSpreadId: spread.id });
    return true;
  }

  function postLabel(post) {
    const tx = t();
    const size = sizeName(post.slideSize.width, post.slideSize.height, post.presetId, locale());
    const parts = [fillSocial(tx.postLabel, { n: post.index + 1 })];
    if (post.slideCount > 1) parts.push(fillSocial(tx.images, { n: post.slideCount }));
    parts.push(post.pieces ? collageLabel(post.layoutId, locale()) : size);
    return parts.join(' · ');
  }

  function created(postId) {
    const post = postById(postId);
    openSlide(postId, 0);
    social.getState().selectPosts([postId]);
    notify.success(fillSocial(t().created, { label: postLabel(post) }));
  }

  const currentPost = () => postOfSpread(workspace.getState().currentSpreadId);
  const currentSlide = (post) => social.getState().connectedSlide[post.postId]
    ?? Math.max(0, post.spreads.findIndex((s) => s.id === workspace.getState().currentSpreadId));

  return {
    postLabel,
    openSlide,

    addPost({ width, height }, presetId = 'custom', { slides = 1, connected = false } = {}) {
      if (postSizeProblem(width, height, presetId, SOCIAL_PRESETS)) {
        const tx = t();
        notify.error(fillSocial(tx.sizeError, { min: 320, max: 4096 }));
        return false;
      }
      const r = run((d) => addPost(d, { width, height, presetId, slides, connected }));
      if (!r) return false;
      created(r.postId);
      return true;
    },

    addPhotoPosts(photoIds) {
      const p = findSocialPreset('ig-portrait');
      const r = run((d) => addPhotoPosts(d, photoIds, { width: p.width, height: p.height, presetId: p.id }));
      if (!r) return false;
      openSlide(r.postIds[0], 0);
      social.getState().selectPosts(r.postIds, r.postIds[0]);
      notify.success(r.postIds.length === 1 ? t().createdFromPhoto : fillSocial(t().createdFromPhotos, { n: r.postIds.length }));
      return true;
    },

    addCollage(layoutId) {
      const l = collageLayouts.get(layoutId);
      const names = l ? l.pieces.map((_, i) => fillSocial(t().photoFrame, { n: i + 1 })) : [];
      const r = run((d) => addCollagePost(d, { layoutId, frameNames: names }, { collageLayouts }));
      if (!r) return false;
      created(r.postId);
      return true;
    },

    setCollageLayout(postId, layoutId) {
      const l = collageLayouts.get(layoutId);
      const names = l ? l.pieces.map((_, i) => fillSocial(t().photoFrame, { n: i + 1 })) : [];
      if (!run((d) => changeCollageLayout(d, postId, { layoutId, frameNames: names }, { collageLayouts }))) return false;
      openSlide(postId, 0);
      notify.success(t().layoutChanged);
      return true;
    },

    addSlide(postId, index) {
      const post = postById(postId);
      if (!post || post.slideCount >= MAX_SLIDES) return false;
      const at = index ?? post.slideCount;
      if (!run((d) => addSlide(d, postId, at))) return false;
      return openSlide(postId, at);
    },

    removeSlide(postId, index) {
      if (!run((d) => removeSlide(d, postId, index))) return false;
      return openSlide(postId, Math.max(0, index - 1));
    },

    moveSlide(postId, from, to) {
      if (!run((d) => moveSlide(d, postId, from, to))) return false;
      return openSlide(postId, to);
    },

    duplicatePosts(postIds) {
      let last = null;
      for (const id of postIds) {
        const r = run((d) => duplicatePost(d, id));
        if (!r) return false;
        last = r.postId ?? last;
      }
      if (last) openSlide(last, 0);
      return true;
    },

    deletePosts(postIds) {
      if (!run((d) => deletePosts(d, postIds))) return false;
      const rest = posts();
      social.getState().selectPosts([]);
      if (rest[0]) openSlide(rest[0].postId, 0);
      notify.success(postIds.length === 1 ? t().postDeleted : fillSocial(t().postsDeleted, { n: postIds.length }));
      return true;
    },

    movePost(postId, index) {
      if (!run((d) => movePost(d, postId, index))) return false;
      return openSlide(postId, 0);
    },

    resizeOpenPost({ width, height }, presetId = 'custom') {
      const post = currentPost();
      if (!post) return false;
      if (post.slideSize.width === width && post.slideSize.height === height && post.presetId === presetId) return false;
      if (postSizeProblem(width, height, presetId, SOCIAL_PRESETS)) {
        notify.error(fillSocial(t().sizeError, { min: 320, max: 4096 }));
        return false;
      }
      if (!run((d) => resizePost(d, post.postId, { width, height, presetId }))) return false;
      openSlide(post.postId, currentSlide(post));
      notify.success(fillSocial(t().changedTo, { name: sizeName(width, height, presetId, locale()) }));
      return true;
    },

    setKind(postId, carousel) {
      if (!run((d) => setCarousel(d, postId, carousel))) return false;
      return openSlide(postId, carousel ? 1 : 0);
    },

    setConnected(postId, connected) {
      const post = postById(postId);
      const keep = post ? currentSlide(post) : 0;
      if (!run((d) => connectPost(d, postId, connected))) return false;
      return openSlide(postId, keep);
    },

    /** Puts the open part's photo frames into a cell layout. */
    applyLayout(layout) {
      const post = currentPost();
      if (!post) return false;
      const spread = post.connected ? post.spreads[0] : post.spreads.find((s) => s.id === workspace.getState().currentSpreadId);
      const parts = postParts(spread);
      const area = parts[Math.min(currentSlide(post), parts.length - 1)] ?? parts[0];
      const boxes = cellLayoutBoxes(layout, area);
      const tx = t();
      const r = run((d) => applyCellLayout(d, spread.id, area, boxes, { frameName: (n) => fillSocial(tx.photoFrame, { n }) }));
      if (!r) return false;
      const message = fillSocial(tx.appliedLayout, { n: layout.photoCount });
      if (r.kept > 0) notify.warning(message, fillSocial(tx.extraFramesKept, { n: r.kept }));
      else notify.success(message);
      return r;
    },
  };
}
