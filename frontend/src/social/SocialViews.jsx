// The social workspace's views: the post types browser with its size
// picker, the empty workspace, the Layouts tab and the post strip.
import { useMemo, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { Copy, Plus, Trash2 } from 'lucide-react';
import { Button, ConfirmDialog, EmptyState, IconButton, Menu, MenuButton } from '../ui/index.js';
import { MAX_SLIDES, SOCIAL_PRESETS, derivePosts, socialPresetGroups } from '../document/commands/social.js';
import {
  aspectClass, cellLayoutBoxes, cellLayoutSeams, cellLayoutsFor, collageLayoutsOf, isGapless, postSizeProblem, CUSTOM_MIN, CUSTOM_MAX,
} from './layouts.js';
import { postParts, presetOfSize } from './actions.js';
import { socialTextsFor, fillSocial } from './texts.js';
import { useTileThumbnail } from '../page-strip/tile-thumbnails.js';
import { assetImageUrl } from '../render/graded/inputs.js';
import './social.css';

const presetLabel = (p, locale) => (locale === 'en' ? p.label : p.labelVi);
const GROUP_NAMES = {
  en: { primary: 'Main sizes', instagram: 'Instagram', facebook: 'Facebook', pinterest: 'Pinterest', youtube: 'YouTube', print: 'Print 300 DPI' },
  vi: { primary: 'Kích thước chính', instagram: 'Instagram', facebook: 'Facebook', pinterest: 'Pinterest', youtube: 'YouTube', print: 'In 300 DPI' },
};
const WORDS = {
  en: {
    postTypes: 'Post types', single: 'Single image', carousel: 'Connected carousel', carouselCount: 'Images in the carousel',
    facebook: 'Facebook multi-photo post', grid: 'Instagram profile grid', moreSizes: 'More sizes', custom: 'Custom size',
    width: 'Width', height: 'Height', createAt: 'Create post at this size', changeTo: 'Change to this size', current: 'Current size',
    orientation: { landscape: 'Landscape main photo', portrait: 'Portrait main photo', square: 'Square photos' },
    photos: (n) => `${n} photos`, rows: (r) => `${r} ${r === 1 ? 'row' : 'rows'}`, anyCount: 'Any count', fullBleed: 'Full bleed',
    photoCount: (n) => `${n} ${n === 1 ? 'photo' : 'photos'}`, cards: { 'ig-portrait': 'Instagram portrait', 'ig-portrait-3x4': 'Instagram tall portrait', 'ig-story': 'TikTok' },
    resizeHint: 'Click a size to resize the open post; layers re-fit proportionally.', newPostAt: (size) => `New post at ${size}`,
    singleTip: (size) => `One Instagram portrait image, 4:5 · ${size}.`,
    carouselTip: (name, n, ratio, size) => `${name} · ${n} connected images, each ${ratio} · ${size}. Photos and text can cross the seams; export cuts exactly at the seams.`,
    fbTip: (n, label, common, size) => `${n} photos · ${label} · ${common ? 'Facebook lays photos out by the first photo’s orientation' : 'after a common Facebook layout'}. Designed at ${size}, exported as ${n} files; file 1 is the main photo.`,
    gridTip: (r, n, size) => `${r} ${r === 1 ? 'row' : 'rows'} · ${n} 3:4 posts that form one picture on the profile. Designed at ${size}; post file 1 (the bottom-right tile) first.`,
  },
  vi: {
    postTypes: 'Loại bài', single: 'Ảnh đơn', carousel: 'Carousel nối liền', carouselCount: 'Số ảnh trong carousel',
    facebook: 'Bài nhiều ảnh Facebook', grid: 'Lưới trang cá nhân Instagram', moreSizes: 'Thêm kích thước', custom: 'Kích thước tự chọn',
    width: 'Rộng', height: 'Cao', createAt: 'Tạo bài ở kích thước này', changeTo: 'Đổi sang kích thước này', current: 'Kích thước hiện tại',
    orientation: { landscape: 'Ảnh chính ngang', portrait: 'Ảnh chính dọc', square: 'Ảnh vuông' },
    photos: (n) => `${n} ảnh`, rows: (r) => `${r} hàng`, anyCount: 'Mọi số ảnh', fullBleed: 'Tràn viền',
    photoCount: (n) => `${n} ảnh`, cards: { 'ig-portrait': 'Instagram dọc', 'ig-portrait-3x4': 'Instagram dọc cao', 'ig-story': 'TikTok' },
    resizeHint: 'Bấm một kích thước để đổi cỡ bài đang mở; các lớp co giãn theo tỉ lệ.', newPostAt: (size) => `Bài mới cỡ ${size}`,
    singleTip: (size) => `Một ảnh dọc Instagram, 4:5 · ${size}.`,
    carouselTip: (name, n, ratio, size) => `${name} · ${n} ảnh nối liền, mỗi ảnh ${ratio} · ${size}. Ảnh và chữ có thể vượt qua đường nối; khi xuất sẽ cắt đúng tại đường nối.`,
    fbTip: (n, label, common, size) => `${n} ảnh · ${label} · ${common ? 'Facebook xếp ảnh theo hướng của ảnh đầu tiên' : 'theo một bố cục Facebook thường gặp'}. Thiết kế ở ${size}, xuất thành ${n} tệp; tệp 1 là ảnh chính.`,
    gridTip: (r, n, size) => `${r} hàng · ${n} bài 3:4 ghép thành một bức ảnh trên trang cá nhân. Thiết kế ở ${size}; đăng tệp 1 (ô dưới cùng bên phải) trước.`,
  },
};
const wordsFor = (locale) => (locale === 'en' ? WORDS.en : WORDS.vi);
const px = (w, h) => `${w} × ${h} px`;

/** A small drawing of parts on a canvas: 100 units on the longer side, the first piece marked. */
function PartsPicture({ width, height, parts, marked = false, cuts = false }) {
  const k = 100 / Math.max(width, height);
  const inset = 0.8;
  return (
    <svg className="so-parts" viewBox={`0 0 ${width * k} ${height * k}`} aria-hidden="true">
      {cuts ? (
        <>
          <rect x="0" y="0" width={width * k} height={height * k} className="so-part" />
          {parts.map((p, i) => <rect key={i} x={p.x * k} y={p.y * k} width={p.width * k} height={p.height * k} className="so-cut" />)}
        </>
      ) : parts.map((p, i) => {
        const x0 = p.x * k + (p.x > 0 ? inset / 2 : 0);
        const y0 = p.y * k + (p.y > 0 ? inset / 2 : 0);
        const x1 = (p.x + p.width) * k - (p.x + p.width < width ? inset / 2 : 0);
        const y1 = (p.y + p.height) * k - (p.y + p.height < height ? inset / 2 : 0);
        return <rect key={i} x={x0} y={y0} width={x1 - x0} height={y1 - y0} className={`so-part${marked && i === 0 ? ' is-first' : ''}`} />;
      })}
      {marked && parts[0] && <circle cx={(parts[0].x + parts[0].width / 2) * k} cy={(parts[0].y + parts[0].height / 2) * k} r="3" className="so-first-dot" />}
    </svg>
  );
}

/** The size picker: main sizes, then the other groups and a custom size. */
export function SizePicker({ actions, openPost, locale }) {
  const w = wordsFor(locale);
  const t = socialTextsFor(locale);
  const resizing = Boolean(openPost && !openPost.pieces);
  const current = openPost ? presetOfSize(openPost.slideSize.width, openPost.slideSize.height, openPost.presetId) : null;
  const [width, setWidth] = useState('1080');
  const [height, setHeight] = useState('1350');
  const groups = socialPresetGroups();
  const pick = (p) => (resizing ? actions.resizeOpenPost(p, p.id) : actions.addPost(p, p.id));
  const W = Number(width);
  const H = Number(height);
  const problem = width.trim() === '' || height.trim() === '' ? 'notInteger' : postSizeProblem(W, H, 'custom', SOCIAL_PRESETS);
  const card = (p) => (
    <button key={p.id} type="button" className={`so-size${current?.id === p.id ? ' is-current' : ''}`} onClick={() => pick(p)}
      title={current?.id === p.id ? w.current : undefined} data-preset={p.id}>
      <span className="so-size-label">{presetLabel(p, locale)}</span>
      <span className="so-size-px">{`${p.width} × ${p.height} px`}</span>
    </button>
  );
  const openSize = openPost ? px(openPost.slideSize.width, openPost.slideSize.height) : '';
  return (
    <div className="so-sizes">
      {resizing && <p className="so-hint">{w.resizeHint}</p>}
      <div className="so-size-grid">{groups[0].presets.map(card)}</div>
      {resizing && (
        <Button variant="secondary" data-action="new-post-at-size"
          onClick={() => actions.addPost({ width: openPost.slideSize.width, height: openPost.slideSize.height }, openPost.presetId)}>{w.newPostAt(openSize)}</Button>
      )}
      <details className="so-more" open={Boolean(current && !current.primary) || undefined}>
        <summary>{w.moreSizes}</summary>
        {groups.slice(1).map((g) => (
          <section key={g.id}><h4>{GROUP_NAMES[locale === 'en' ? 'en' : 'vi'][g.id]}</h4><div className="so-size-grid">{g.presets.map(card)}</div></section>
        ))}
        <section className="so-custom">
          <h4>{w.custom}</h4>
          <label>{w.width}<input type="number" step="10" min={CUSTOM_MIN} max={CUSTOM_MAX} value={width} onChange={(e) => setWidth(e.target.value)} data-field="custom-width" /></label>
          <label>{w.height}<input type="number" step="10" min={CUSTOM_MIN} max={CUSTOM_MAX} value={height} onChange={(e) => setHeight(e.target.value)} data-field="custom-height" /></label>
          {problem && <p className="so-error" role="alert">{fillSocial(t.sizeError, { min: CUSTOM_MIN, max: CUSTOM_MAX })}</p>}
          <Button disabled={Boolean(problem)} onClick={() => (resizing ? actions.resizeOpenPost({ width: W, height: H }, 'custom') : actions.addPost({ width: W, height: H }, 'custom'))}>
            {resizing ? w.changeTo : w.createAt}
          </Button>
        </section>
      </details>
    </div>
  );
}

/** The post types browser. */
export function PostTypes({ actions, social, openPost, locale }) {
  const w = wordsFor(locale);
  const slides = useStore(social, (s) => s.newCarouselSlides);
  const fb = collageLayoutsOf('facebook');
  const counts = [...new Set(fb.map((l) => l.photoCount))];
  return (
    <div className="so-types" data-testid="post-types">
      <h3 title={w.singleTip(px(1080, 1350))}>{w.single}</h3>
      <SizePicker actions={actions} openPost={openPost} locale={locale} />
      <h3>{w.carousel}</h3>
      <label className="so-count">{w.carouselCount}
        <input type="number" min="2" max={MAX_SLIDES} value={slides} onChange={(e) => social.getState().setNewCarouselSlides(e.target.value)} data-field="carousel-slides" />
      </label>
      <div className="so-cards">
        {['ig-portrait', 'ig-portrait-3x4', 'ig-story'].map((id) => {
          const p = SOCIAL_PRESETS.find((x) => x.id === id);
          const parts = Array.from({ length: slides }, (_, i) => ({ x: i * p.width, y: 0, width: p.width, height: p.height }));
          return (
            <button key={id} type="button" className="so-card" data-carousel={id} title={w.carouselTip(w.cards[id], slides, p.ratio, px(p.width, p.height))} onClick={() => actions.addPost(p, p.id, { slides, connected: true })}>
              <PartsPicture width={p.width * slides} height={p.height} parts={parts} cuts />
              <span>{w.cards[id]}</span>
            </button>
          );
        })}
      </div>
      <h3>{w.facebook}</h3>
      {counts.map((n) => (
        <div key={n} className="so-cards">
          {fb.filter((l) => l.photoCount === n).map((l) => (
            <button key={l.id} type="button" className="so-card" data-layout={l.id} onClick={() => actions.addCollage(l.id)}
              title={w.fbTip(n, w.orientation[l.orientation], !l.lessCommon, px(l.width, l.height))}>
              <PartsPicture width={l.width} height={l.height} parts={l.pieces} marked />
              <span>{`${w.photos(n)} · ${w.orientation[l.orientation]}`}</span>
            </button>
          ))}
        </div>
      ))}
      <h3>{w.grid}</h3>
      <div className="so-cards">
        {collageLayoutsOf('instagram').map((l) => (
          <button key={l.id} type="button" className="so-card" data-layout={l.id} onClick={() => actions.addCollage(l.id)}
            title={w.gridTip(l.rows, l.photoCount, px(l.width, l.height))}>
            <PartsPicture width={l.width} height={l.height} parts={l.pieces} cuts />
            <span>{w.rows(l.rows)}</span>
          </button>
        ))}
      </div>
    </div>
  );
}

/** The empty social workspace: quick sizes and the post types. */
export function SocialEmpty({ actions, social, locale }) {
  const t = socialTextsFor(locale);
  return (
    <div className="so-empty" data-testid="social-empty">
      <EmptyState kind="empty" title={t.choosePostType} />
      <div className="so-quick">
        {['ig-portrait', 'ig-square', 'ig-story'].map((id) => {
          const p = SOCIAL_PRESETS.find((x) => x.id === id);
          return <Button key={id} data-quick={id} onClick={() => actions.addPost(p, p.id)}>{t.quick[id]}</Button>;
        })}
      </div>
      <PostTypes actions={actions} social={social} openPost={null} locale={locale} />
    </div>
  );
}

/** The Layouts tab of the social workspace: cell layouts of the open part's shape. */
export function SocialLayoutsTab({ documentStore, workspace, social, actions, locale }) {
  const w = wordsFor(locale);
  const t = socialTextsFor(locale);
  const doc = useStore(documentStore, (s) => s.document);
  const spreadId = useStore(workspace, (s) => s.currentSpreadId);
  const slideOf = useStore(social, (s) => s.connectedSlide);
  const [count, setCount] = useState('any');
  // Cards show the user's own photos: the first 24 not rejected, in turn.
  const thumbs = useMemo(() => (doc?.assets ?? []).filter((a) => a && a.rejected !== true).slice(0, 24).map((a) => assetImageUrl(a, 'thumb')).filter(Boolean), [doc?.assets]);
  const spread = doc?.spreads?.find((s) => s.id === spreadId && s.surface === 'social') ?? null;
  if (!spread) return <EmptyState kind="empty" title={t.noPostYet} />;
  const parts = postParts(spread);
  const post = derivePosts(doc).find((p) => p.spreads.some((s) => s.id === spread.id));
  const part = parts[Math.min(slideOf[post?.postId] ?? 0, parts.length - 1)] ?? parts[0];
  const aspect = aspectClass(part.width, part.height);
  const all = cellLayoutsFor(aspect);
  const counts = [...new Set(all.map((l) => l.photoCount))];
  const shown = count === 'any' ? all : all.filter((l) => l.photoCount === Number(count));
  const area = { x: 0, y: 0, width: (100 * part.width) / part.height, height: 100 };
  return (
    <div className="so-layouts" data-testid="social-layouts" data-aspect={aspect}>
      <select aria-label={w.anyCount} value={count} onChange={(e) => setCount(e.target.value)}>
        <option value="any">{w.anyCount}</option>
        {counts.map((n) => <option key={n} value={n}>{w.photoCount(n)}</option>)}
      </select>
      <div className="so-layout-grid">
        {shown.map((l) => {
          const caption = l.photoCount === 1 && isGapless(l) ? w.fullBleed : w.photoCount(l.photoCount);
          return (
            <button key={l.id} type="button" className="so-layout-card" data-cell-layout={l.id} title={caption} onClick={() => actions.applyLayout(l)}>
              <svg viewBox={`0 0 ${area.width} ${area.height}`} aria-hidden="true">
                <rect width={area.width} height={area.height} className="so-layout-bg" />
                {cellLayoutBoxes(l, area).map((b, i) => (
                  <g key={i}>
                    <rect x={b.x} y={b.y} width={b.width} height={b.height} className="so-layout-cell" />
                    {thumbs.length > 0
                      ? <image data-photo="" href={thumbs[i % thumbs.length]} x={b.x} y={b.y} width={b.width} height={b.height} preserveAspectRatio="xMidYMid slice" />
                      : null}
                  </g>
                ))}
                {cellLayoutSeams(l, area).map((s, i) => <line key={i} x1={s.x1} y1={s.y1} x2={s.x2} y2={s.y2} className="so-layout-seam" />)}
              </svg>
              <span>{caption}</span>
            </button>
          );
        })}
      </div>
    </div>
  );
}

/** A slide's picture: the artboard drawn once and shown at the slide's offset. */
function SlideThumb({ doc, spread, slides, slide }) {
  const perSlide = 140;
  const { url } = useTileThumbnail(doc, spread, Math.min(4096, perSlide * slides));
  const style = url ? {
    backgroundImage: `url("${url}")`, backgroundSize: `${slides * 100}% 100%`,
    backgroundPosition: slides > 1 ? `${(slide / (slides - 1)) * 100}% 0` : '0 0',
  } : undefined;
  return <span className="so-thumb-box" style={style} data-drawn={url ? '' : undefined} />;
}

/** The post strip: every slide of every post, keys, drag and menus. */
export function PostStrip({ documentStore, workspace, social, actions, locale }) {
  const t = socialTextsFor(locale);
  const doc = useStore(documentStore, (s) => s.document);
  const spreadId = useStore(workspace, (s) => s.currentSpreadId);
  const selected = useStore(social, (s) => s.selectedPostIds);
  const slideOf = useStore(social, (s) => s.connectedSlide);
  const [menu, setMenu] = useState(null);
  const [asking, setAsking] = useState(null);
  const drag = useRef(null);
  const posts = useMemo(() => (doc ? derivePosts(doc) : []), [doc]);
  const items = posts.flatMap((post) => Array.from({ length: post.slideCount }, (_, i) => ({ post, slide: i })));
  const currentPost = posts.find((p) => p.spreads.some((s) => s.id === spreadId)) ?? null;
  const isCurrent = (post, i) => post === currentPost && (post.connected ? (slideOf[post.postId] ?? 0) === i : post.spreads[i]?.id === spreadId);
  const chosen = selected.length ? selected : currentPost ? [currentPost.postId] : [];
  const select = (ids) => social.getState().selectPosts(ids);
  const askDelete = (ids) => ids.length && setAsking(ids);
  const names = (ids) => ids.map((id) => fillSocial(t.postLabel, { n: posts.findIndex((p) => p.postId === id) + 1 })).join(', ');

  const click = (e, post, i) => {
    if (e.metaKey || e.ctrlKey) {
      select(selected.includes(post.postId) ? selected.filter((id) => id !== post.postId) : [...selected, post.postId]);
      return;
    }
    if (e.shiftKey && selected.length) {
      const a = posts.findIndex((p) => p.postId === social.getState().anchorPostId);
      const b = post.index;
      const [lo, hi] = a < b ? [a, b] : [b, a];
      social.getState().selectPosts(posts.slice(Math.max(0, lo), hi + 1).map((p) => p.postId), social.getState().anchorPostId);
      return;
    }
    actions.openSlide(post.postId, i);
    select([post.postId]);
  };
  const onKeyDown = (e) => {
    const mod = e.metaKey || e.ctrlKey;
    const at = items.findIndex((it) => isCurrent(it.post, it.slide));
    const go = (k) => {
      const it = items[Math.min(items.length - 1, Math.max(0, k))];
      if (!it) return;
      if (e.shiftKey) select([...new Set([...chosen, it.post.postId])]);
      else { actions.openSlide(it.post.postId, it.slide); select([it.post.postId]); }
    };
    const keys = { ArrowLeft: () => go(at - 1), ArrowUp: () => go(at - 1), ArrowRight: () => go(at + 1), ArrowDown: () => go(at + 1), Home: () => go(0), End: () => go(items.length - 1) };
    if (!mod && keys[e.key]) keys[e.key]();
    else if (e.key === 'Delete' || e.key === 'Backspace') askDelete(chosen);
    else if (mod && e.key.toLowerCase() === 'a') select(posts.map((p) => p.postId));
    else if (mod && e.key.toLowerCase() === 'd') actions.duplicatePosts(chosen);
    else return;
    e.preventDefault();
    e.stopPropagation();
  };
  const menuItems = (post, i) => {
    const ids = selected.includes(post.postId) && selected.length > 1 ? selected : [post.postId];
    const rows = [{ id: 'open', label: t.open, onSelect: () => actions.openSlide(post.postId, i) }];
    if (!post.pieces) {
      rows.push({ id: 'add', label: t.addImage, disabled: post.slideCount >= MAX_SLIDES, onSelect: () => actions.addSlide(post.postId) });
      rows.push(post.carousel
        ? { id: 'single', label: t.makeSingle, onSelect: () => actions.setKind(post.postId, false) }
        : { id: 'carousel', label: t.makeCarousel, onSelect: () => actions.setKind(post.postId, true) });
      if (post.carousel) rows.push({ id: 'connect', label: post.connected ? t.split : t.connect, onSelect: () => actions.setConnected(post.postId, !post.connected) });
    }
    if (post.carousel && !post.pieces) {
      rows.push({ id: 'left', label: t.moveLeft, disabled: i === 0, onSelect: () => actions.moveSlide(post.postId, i, i - 1) });
      rows.push({ id: 'right', label: t.moveRight, disabled: i >= post.slideCount - 1, onSelect: () => actions.moveSlide(post.postId, i, i + 1) });
      rows.push({ id: 'remove', label: t.removeImage, onSelect: () => actions.removeSlide(post.postId, i) });
    }
    rows.push({ separator: true });
    rows.push({ id: 'duplicate', label: t.duplicate, onSelect: () => actions.duplicatePosts(ids) });
    rows.push({ id: 'delete', label: t.deletePost, onSelect: () => askDelete(ids) });
    return rows;
  };
  const newPostItems = () => SOCIAL_PRESETS.map((p) => ({ id: p.id, label: `${presetLabel(p, locale)} · ${p.width} × ${p.height} px`, onSelect: () => actions.addPost(p, p.id) }));
  const drop = (post, i) => {
    const from = drag.current;
    drag.current = null;
    if (!from) return;
    if (from.post.postId === post.postId && post.carousel && from.slide !== i) actions.moveSlide(post.postId, from.slide, i);
    else if (from.post.postId !== post.postId) actions.movePost(from.post.postId, post.index);
  };
  return (
    <nav className="shell-strip so-strip" aria-label={t.strip} data-page-strip="" data-social-strip="" tabIndex={0} onKeyDown={onKeyDown}>
      <div className="so-strip-head">
        <span>{fillSocial(t.posts, { n: posts.length })}</span>
        <MenuButton label={t.newPost} items={newPostItems} minWidth={260}
          renderButton={(p) => <IconButton {...p} icon={Plus} label={t.newPost} data-action="new-post" />} />
        <IconButton icon={Copy} label={t.duplicate} disabled={!chosen.length} onClick={() => actions.duplicatePosts(chosen)} />
        <IconButton icon={Trash2} label={t.deletePost} disabled={!chosen.length} onClick={() => askDelete(chosen)} />
      </div>
      <div className="so-strip-items">
        {items.map(({ post, slide }) => {
          const spread = post.connected ? post.spreads[0] : post.spreads[slide];
          const ratio = post.slideSize.width / post.slideSize.height;
          return (
            <button key={`${post.postId}:${slide}`} type="button" draggable
              className={`so-thumb${isCurrent(post, slide) ? ' is-current' : ''}${chosen.includes(post.postId) ? ' is-selected' : ''}${slide === 0 ? ' is-first' : ''}`}
              style={{ '--ratio': ratio }} data-post={post.index + 1} data-slide={slide + 1} data-spread={spread?.id}
              aria-current={isCurrent(post, slide) ? 'true' : undefined}
              onClick={(e) => click(e, post, slide)}
              onContextMenu={(e) => { e.preventDefault(); setMenu({ x: e.clientX, y: e.clientY, post, slide }); }}
              onDragStart={() => { drag.current = { post, slide }; }}
              onDragOver={(e) => e.preventDefault()}
              onDrop={(e) => { e.preventDefault(); drop(post, slide); }}>
              <SlideThumb doc={doc} spread={spread} slides={post.connected ? post.slideCount : 1} slide={post.connected ? slide : 0} />
              <span className="so-thumb-label">{post.slideCount > 1 ? `${post.index + 1}.${slide + 1}` : String(post.index + 1)}</span>
            </button>
          );
        })}
      </div>
      {menu && <Menu anchor={{ left: menu.x, top: menu.y, right: menu.x, bottom: menu.y, width: 0, height: 0 }} point items={menuItems(menu.post, menu.slide)} onClose={() => setMenu(null)} label={t.strip} />}
      <ConfirmDialog open={Boolean(asking)} locale={locale} title={asking?.length > 1 ? fillSocial(t.deleteMany, { n: asking.length }) : t.deleteOne}
        message={asking ? fillSocial(t.deleteMessage, { names: names(asking) }) : ''} confirmLabel={t.deleteConfirm}
        onCancel={() => setAsking(null)} onConfirm={() => { const ids = asking; setAsking(null); actions.deletePosts(ids); }} />
    </nav>
  );
}
