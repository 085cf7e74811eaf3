// The kit gallery the UI tests drive: every component once, with the state
// the tests read exposed on window.
import { StrictMode, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { Image, LayoutGrid, Type, Film, Plus, Trash2, Palette, Layers } from 'lucide-react';
import '../../../src/ui/theme.css';
import {
  Button, IconButton, SegmentedControl, Tabs, TextField, TextArea, Select, Checkbox, Switch, Progress, EmptyState,
  FieldRow, Disclosure, GroupLabel, RegionHeader, StateBadge, BrandMark, NumberField, Slider, Splitter, Dialog,
  ConfirmDialog, MenuButton, ToastHost, DateField, toastStore, createFeedback, Tooltip, GestureSlider, WorkspacePanel,
} from '../../../src/ui/index.js';
import { reportError as reportFrameError } from '../../../src/ui/error-reporter.js';
import { FontPicker } from '../../../src/fonts/FontPicker.jsx';

const feedback = createFeedback(toastStore, () => 'vi');
window.__kit = { toastStore, feedback, values: {}, reportFrameError };

const params = new URLSearchParams(location.search);
if (params.get('tone')) document.documentElement.dataset.surfaceTone = params.get('tone');

function Section({ title, children }) {
  return (
    <section style={{ display: 'grid', gap: 12, padding: 16, border: '1px solid var(--fc-border-subtle)', borderRadius: 6, background: 'var(--fc-surface)' }}>
      <GroupLabel>{title}</GroupLabel>
      {children}
    </section>
  );
}

function Gallery() {
  const [seg, setSeg] = useState('album');
  const [tab, setTab] = useState('appearance');
  const [num, setNum] = useState(10);
  const [opacity, setOpacity] = useState(100);
  const [date, setDate] = useState({ year: 2024, month: 6, day: 15 });
  const [dialog, setDialog] = useState(false);
  const [confirm, setConfirm] = useState(false);
  const [check, setCheck] = useState(true);
  const [sw, setSw] = useState(false);
  const [split, setSplit] = useState(264);
  const [sel, setSel] = useState('white');
  const [notes, setNotes] = useState('Lễ cưới Đức & Ngọc — thứ Bảy');
  const [exposure, setExposure] = useState(0.5);
  const [panelTab, setPanelTab] = useState('object');
  const [collapsed, setCollapsed] = useState(false);
  const [picked, setPicked] = useState([]);
  const [font, setFont] = useState('Montserrat');
  const [lostFont, setLostFont] = useState('Old Wedding Script');
  const pick = (id) => () => setPicked((p) => [...p, id]);
  window.__kit.values = { seg, num, date, split, exposure, picked, panelTab, collapsed, font, lostFont };
  return (
    <main>
    <h1 style={{ margin: '24px 24px 0', fontSize: 20, fontWeight: 600 }}>Bộ thành phần giao diện</h1>
    <div style={{ display: 'grid', gridTemplateColumns: 'repeat(auto-fill, minmax(380px, 1fr))', gap: 16, padding: 24, alignItems: 'start' }}>
      <Section title="Thương hiệu và nút">
        <BrandMark size={16} />
        <div style={{ display: 'flex', gap: 8, flexWrap: 'wrap' }}>
          <Button variant="primary" data-testid="primary">Xuất bản in</Button>
          <Button>Hủy</Button>
          <Button variant="ghost" icon={Plus}>Thêm trang</Button>
          <Button variant="danger" icon={Trash2}>Xóa</Button>
          <Button size="compact">Gọn</Button>
        </div>
        <div style={{ display: 'flex', gap: 4 }}>
          <IconButton icon={Image} label="Ảnh" caps={['Ctrl', 'I']} data-testid="tip-a" />
          <IconButton icon={Type} label="Chữ" data-testid="tip-b" />
          <IconButton icon={LayoutGrid} label="Bố cục" pressed />
          <IconButton icon={Trash2} label="Xóa lớp" tone="danger" />
        </div>
      </Section>
      <Section title="Chọn và thẻ">
        <SegmentedControl label="Không gian làm việc" value={seg} onChange={setSeg} options={[
          { value: 'library', label: 'Thư viện', icon: Image },
          { value: 'album', label: 'Album', icon: LayoutGrid },
          { value: 'social', label: 'Mạng xã hội', icon: Type, disabled: true },
          { value: 'slide', label: 'Trình chiếu', icon: Film },
        ]} />
        <Tabs label="Mục tùy chọn" value={tab} onChange={setTab} tabs={[
          { value: 'appearance', label: 'Giao diện' }, { value: 'document', label: 'Tài liệu' },
          { value: 'shortcuts', label: 'Phím tắt' }, { value: 'legal', label: 'Bản quyền' },
        ]}>
          <span style={{ color: 'var(--fc-text-secondary)' }}>Bảng: {tab}</span>
        </Tabs>
      </Section>
      <Section title="Trường nhập">
        <TextField aria-label="Tên chú rể" defaultValue="Nguyễn Đức" />
        <TextField aria-label="Độ phân giải" defaultValue="300" unit="dpi" mono compact />
        <TextField aria-label="Tên lỗi" defaultValue="Đường dẫn sai" invalid />
        <TextArea aria-label="Ghi chú" value={notes} onChange={setNotes} />
        <NumberField label="Rộng" value={num} onChange={setNum} min={0} max={500} step={0.5} unit="mm" data-testid="number" />
        <Slider label="Độ mờ" value={opacity} onChange={setOpacity} min={0} max={100} defaultValue={100} unit="%" tooltip="Độ mờ của lớp · Nhấp đúp để đặt lại" />
        <Select label="Nền vùng làm việc" value={sel} onChange={setSel} options={[
          { value: 'default', label: 'Mặc định' }, { value: 'white', label: 'Trắng' }, { value: 'black', label: 'Đen' }]} />
        <Checkbox label="Hiện thước kẻ" checked={check} onChange={setCheck} />
        <Checkbox label="Một phần" checked={false} indeterminate onChange={() => {}} />
        <Switch label="Chế độ chấm mẫu" checked={sw} onChange={setSw} />
      </Section>
      <Section title="Ngày cưới">
        <FieldRow label="Ngày cưới"><DateField label="Ngày cưới" value={date} onChange={setDate} invalidText="Ngày không có thật: nhập ngày, tháng và năm" /></FieldRow>
        <GestureSlider label="Phơi sáng" value={exposure} onChange={setExposure} min={-5} max={5} step={0.1} defaultValue={0} mixed tooltip="Độ sáng của ảnh" data-testid="gesture" />
        <FieldRow label="Độ mờ" mixed><TextField aria-label="Độ mờ hỗn hợp" compact defaultValue="" placeholder="—" /></FieldRow>
        <span data-testid="date-value">{date ? `${date.day}.${date.month}.${date.year}` : 'none'}</span>
      </Section>
      <Section title="Hộp thoại, menu, thông báo">
        <div style={{ display: 'flex', gap: 8, flexWrap: 'wrap' }}>
          <Button data-testid="open-dialog" onClick={() => setDialog(true)}>Mở hộp thoại</Button>
          <Button onClick={() => setConfirm(true)}>Xác nhận</Button>
          <MenuButton label="Xem" minWidth={280} items={[
            { id: 'a', label: 'Hiện bảng Duyệt', checked: true, caps: ['Ctrl', 'B'] },
            { id: 'b', label: 'Hiện bảng Thuộc tính', checked: false },
            { separator: true },
            { id: 'order', label: 'Thứ tự lớp', submenu: [
              { heading: 'Sắp xếp' },
              { id: 'forward', label: 'Đưa lên một lớp', caps: ['Ctrl', ']'], onSelect: pick('forward') },
              { id: 'backward', label: 'Đưa xuống một lớp', caps: ['Ctrl', '['], onSelect: pick('backward') },
              { id: 'front', label: 'Đưa lên trên cùng', disabled: true },
              { id: 'back', label: 'Đưa xuống dưới cùng', onSelect: pick('back') },
            ] },
            { id: 'c', label: 'Vừa khung nhìn', caps: ['Ctrl', '0'], onSelect: pick('fit') },
            { id: 'd', label: 'Kích thước in thật', disabled: true },
          ]} renderButton={(p) => <Button {...p} data-testid="menu-button">Xem</Button>} />
          <Button onClick={() => feedback.success('Đã lưu dự án', 'Album cưới Đức & Ngọc.nubo')}>Thành công</Button>
          <Button onClick={() => feedback.warning('Đã bỏ 2 ảnh khỏi trang', '⌘Z để hoàn tác')}>Cảnh báo</Button>
          <Button onClick={() => feedback.error('Không lưu được dự án', 'Ổ đĩa đã đầy: còn 0 byte trống trên /media/ảnh cưới')}>Lỗi</Button>
        </div>
        <Splitter label="Đổi cỡ bảng Duyệt" value={split} min={200} max={420} defaultValue={264} onChange={setSplit} onCommit={setSplit} />
        <span data-testid="split-value">{split}</span>
      </Section>
      <Section title="Trạng thái">
        <Progress value={0.42} label="Phân tích ảnh" valueText="42 / 100" />
        <Progress label="Đang xuất" />
        <div style={{ display: 'flex', gap: 6, flexWrap: 'wrap' }}>
          <StateBadge>Nháp</StateBadge><StateBadge tone="warning">Chưa lưu</StateBadge>
          <StateBadge tone="success">Đã lưu</StateBadge><StateBadge tone="danger">Lỗi lưu</StateBadge>
        </div>
        <RegionHeader title="Bố cục"><IconButton icon={Plus} label="Thêm bố cục" size="compact" /></RegionHeader>
        <Disclosure title="Hiệu ứng lớp"><Tooltip text="Đổ bóng mềm"><Button size="compact">Đổ bóng</Button></Tooltip></Disclosure>
        <EmptyState kind="empty" title="Không có bố cục phù hợp" />
        <EmptyState kind="unavailable" />
      </Section>
      <Section title="Phông chữ">
        <div style={{ display: 'flex', gap: 12, flexWrap: 'wrap', alignItems: 'center' }}>
          <FontPicker value={font} onChange={setFont} />
          <FontPicker value={lostFont} onChange={setLostFont} data-testid="font-picker-missing" />
        </div>
        <p style={{ margin: 0, fontSize: 22, fontFamily: `"${font}"` }} data-testid="font-sample">Hạnh phúc trăm năm</p>
      </Section>
      <Section title="Bảng làm việc">
        <div style={{ height: 220, display: 'flex', border: '1px solid var(--fc-border-subtle)' }}>
          <div style={{ width: collapsed ? 45 : 300, height: '100%' }}>
            <WorkspacePanel side="left" title="Thuộc tính" tab={panelTab} onTab={setPanelTab} collapsed={collapsed} labelMode="icon"
              collapseLabel="Thu gọn bảng Thuộc tính" expandLabel="Mở rộng bảng Thuộc tính" collapseCaps={['Ctrl', 'Alt', '2']}
              onToggleCollapse={() => setCollapsed(!collapsed)}
              tabs={[{ id: 'object', icon: LayoutGrid, label: 'Đối tượng' }, { id: 'color', icon: Palette, label: 'Màu' }, { id: 'layers', icon: Layers, label: 'Lớp' }]}>
              <EmptyState kind="empty" title={`Bảng: ${panelTab}`} />
            </WorkspacePanel>
          </div>
        </div>
      </Section>
      <Dialog open={dialog} onClose={() => setDialog(false)} title="Tùy chọn" description="Thay đổi được áp dụng ngay lập tức." closeLabel="Đóng Tùy chọn"
        footer={<><Button onClick={() => setDialog(false)}>Hủy</Button><Button variant="primary" data-testid="dialog-apply" onClick={() => setDialog(false)}>Áp dụng</Button></>}>
        <div style={{ display: 'grid', gap: 12 }}>
          <TextField aria-label="Tên cô dâu" defaultValue="Trần Ngọc" data-testid="dialog-first" />
          <Switch label="Gửi thống kê sử dụng ẩn danh" checked onChange={() => {}} />
        </div>
      </Dialog>
      <ConfirmDialog open={confirm} title="Dựng lại toàn bộ album?" message="Mọi trang trong được dàn lại từ ảnh của dự án." confirmLabel="Dựng lại album"
        cancelLabel="Hủy" onCancel={() => setConfirm(false)} onConfirm={() => {}} />
      <ToastHost dismissLabel="Đóng thông báo" regionLabel="Thông báo" />
    </div>
    </main>
  );
}

createRoot(document.getElementById('root')).render(<StrictMode><Gallery /></StrictMode>);
